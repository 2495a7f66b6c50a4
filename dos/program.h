// What every program does before it touches a file, and the words it
// answers --version with.
#ifndef DOS_PROGRAM_H_
#define DOS_PROGRAM_H_

#include <string>
#include <string_view>
#include <vector>

// The body of each program, defined by it and called by the main() of
// dos_main once prepare_std_streams() has run. The arguments after the
// program's name come as UTF-8 on Windows, converted from the wide command
// line, and as the bytes given elsewhere.
int program_main(std::vector<std::string> args);

namespace dos {

// The console stream a program writes its messages to.
enum class ConsoleStream { output, error };

}  // namespace dos

// Where this program tells the user that memory ran out, defined by each
// program beside program_main(): the stream of its other messages.
extern const dos::ConsoleStream program_console;

namespace dos {

// The end of a run that could not have the memory (or a thread's other
// resources) it needed, once the exception has left program_main(): the
// temporary files still tracked are removed, "not enough memory" and a
// newline go to the stream, and the status is 1.
int out_of_memory(ConsoleStream stream);

// Makes the standard streams safe to lose. A standard input, output or
// error that is closed at start-up is opened on the null device, so that
// the first file the program opens cannot take its descriptor and receive
// the console's text. A console that goes away while the program runs (a
// closed pipe) must not stop the job half way through a file: the signal
// it would raise is ignored, and console writes that fail are dropped.
void prepare_std_streams();

// The number the system knows this process by.
unsigned long process_id();

// The processors this process may run on: those its affinity mask allows
// (a process started under taskset or in a container limited to 2 of 16
// cores has 2), or every one the system has where it keeps no mask; 0
// when the count is unknown.
unsigned usable_cores();

#ifdef _WIN32
// The paper of the user's locale: "letter" where the locale prints on
// letter (the United States, Canada, Mexico, ...), "legal" or "a3" where it
// names those, else "a4".
std::string locale_paper();
#endif

// The project's version, as CMake's project() gives it.
std::string_view version();

// The line --version prints: "NAME (TAVRO tools) VERSION" and a newline.
std::string version_line(std::string_view program_name);

}  // namespace dos

#endif  // DOS_PROGRAM_H_
