// The help text of ONLINE.HLP turned into the numbered pages of the manual,
// with the keys of each command at the right edge of its topic.
#ifndef REFBOOK_HELP_TEXT_H_
#define REFBOOK_HELP_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/stream.h"
#include "refbook/key_bindings.h"
#include "refbook/page.h"

namespace refbook {

struct HelpText {
  HelpText(Page& p, dos::Console& c, const KeyBindings& k) : page(p), console(c), keys(k) {}

  Page& page;
  dos::Console& console;
  const KeyBindings& keys;
  // False when the key bindings could not be loaded: no topic gets keys.
  bool show_keys = true;
  // Command code named by the current topic's header, -1 for none.
  std::int16_t topic_command = -1;
  // The current topic's header names a command (a comma follows its name);
  // and a topic that names none, a section heading, has come before it.
  bool topic_of_command = false;
  bool in_section = false;
  // Lines since the last topic header, the current one included.
  std::int64_t topic_line = 0;
  // True from a topic header until the topic's first text line, which
  // names the topic among the manual's landmarks.
  bool topic_unnamed = false;
  // Room for a rebuilt line, kept between lines to spare allocations.
  std::string rebuilt;
};

// A decimal number as the editor's tools read one: leading white space, one
// optional sign, the digits up to the first other character (none give 0);
// the low 16 bits of the number, as a signed value.
std::int16_t parse_number(std::string_view text);

// The same number without the cut to 16 bits, for the page length, which
// must not wrap: a number beyond what 64 bits hold gives the largest
// (or, negative, the smallest) one they do.
std::int64_t parse_whole_number(std::string_view text);

// The format of a key annotation for a key field of `width` columns,
// "%s%<width>s"; a negative width comes out as the '-' flag of printf.
std::string key_line_format(int width);

// Fills a format made by key_line_format with the kept text and the key
// text as printf would, but with the kept text taken whole (NULs included).
std::string apply_key_line_format(std::string_view format, std::string_view kept,
                                  std::string_view key_text);

// When `*line` is a command topic's second line with a run of four spaces,
// rebuilds it in help.rebuilt, cut at the run, with the command's keys
// right-aligned to body column 58, and points `*line` at the new line.
void add_key_text(HelpText& help, std::string_view* line);

// One progress mark on the console for each of the first 55 help pages.
void mark_page(const Page& page, dos::Console& console);

// Converts the whole help text. False as soon as a help-text line cannot be
// written (the page then stays open); true at the end of the input, with
// the last page closed.
bool convert_help_text(HelpText& help, dos::Reader& in);

}  // namespace refbook

#endif  // REFBOOK_HELP_TEXT_H_
