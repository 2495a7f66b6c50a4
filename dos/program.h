// What every program does before it touches a file, and the words it
// answers --version with.
#ifndef DOS_PROGRAM_H_
#define DOS_PROGRAM_H_

#include <string>
#include <string_view>

namespace dos {

// Makes the standard streams safe to lose. A standard input, output or
// error that is closed at start-up is opened on the null device, so that
// the first file the program opens cannot take its descriptor and receive
// the console's text. A console that goes away while the program runs (a
// closed pipe) must not stop the job half way through a file: the signal
// it would raise is ignored, and console writes that fail are dropped.
void prepare_std_streams();

// The number the system knows this process by.
unsigned long process_id();

// The project's version, as CMake's project() gives it.
std::string_view version();

// The line --version prints: "NAME (TAVRO tools) VERSION" and a newline.
std::string version_line(std::string_view program_name);

}  // namespace dos

#endif  // DOS_PROGRAM_H_
