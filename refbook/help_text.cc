#include "refbook/help_text.h"

#include <cstdio>
#include <limits>

namespace refbook {
namespace {

// A help-text read takes at most 126 characters, newline included; a longer
// line arrives as several lines, each with its own margin and markup test.
constexpr std::size_t line_limit = 126;

// The body column at which a key text ends: the right edge of the header.
constexpr int key_column = 58;

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number as the editor's tools read one: leading white space,
// one optional sign, then the digits up to the first other character, each
// handed to `add`. Returns whether the sign was a minus.
template <typename Add>
bool scan_number(std::string_view text, Add add) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    add(static_cast<unsigned>(text[i] - '0'));
  }
  return negative;
}

}  // namespace

std::int16_t parse_number(std::string_view text) {
  // Arithmetic modulo 2^16 keeps exactly the low 16 bits of a number of any
  // length, sign included.
  std::uint16_t value = 0;
  bool negative = scan_number(
      text, [&](unsigned digit) { value = static_cast<std::uint16_t>(value * 10u + digit); });
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

std::int64_t parse_whole_number(std::string_view text) {
  constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
  std::uint64_t value = 0;
  bool negative = scan_number(text, [&](unsigned digit) {
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  });
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

std::string key_line_format(int width) {
  char format[32];
  std::snprintf(format, sizeof format, "%%s%%%ds", width);
  return format;
}

std::string apply_key_line_format(std::string_view format, std::string_view kept,
                                  std::string_view key_text) {
  // The format is "%s%", the flags, the width and "s". printf reads a '-'
  // as left alignment and a '0' as a flag it ignores for strings.
  std::size_t i = 3;
  bool left = false;
  for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
    left = left || format[i] == '-';
  }
  std::size_t width = 0;
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    width = width * 10 + static_cast<std::size_t>(format[i] - '0');
  }
  std::string pad(width > key_text.size() ? width - key_text.size() : 0, ' ');
  std::string out(kept);
  if (left) {
    out += key_text;
    out += pad;
  } else {
    out += pad;
    out += key_text;
  }
  return out;
}

void add_key_text(HelpText& help, std::string_view* line) {
  if (!help.show_keys || help.topic_line != 2 || help.topic_command == -1) return;
  std::string key_text;
  if (!format_command_keys(help.keys, help.topic_command - 257, &key_text)) return;
  std::size_t run = line->find("    ");
  if (run == std::string_view::npos) return;
  std::string_view kept = line->substr(0, run);
  int width = key_column - static_cast<int>(kept.size());
  help.rebuilt = apply_key_line_format(key_line_format(width), kept, key_text);
  help.rebuilt += '\n';
  *line = help.rebuilt;
}

void mark_page(const Page& page, dos::Console& console) {
  // The scale above the marks is 55 dots long.
  if (page.page_number < 55) console.err("\xFA");
}

bool convert_help_text(HelpText& help, dos::Reader& in) {
  Page& page = help.page;
  std::string_view line;
  while (in.read_line(line_limit, &line)) {
    if (line.front() == '!') {
      help.topic_line = 0;
      help.topic_unnamed = true;
      std::size_t comma = line.find(',');
      help.topic_command =
          comma == std::string_view::npos ? std::int16_t{-1} : parse_number(line.substr(comma + 1));
      help.topic_of_command = comma != std::string_view::npos;
      continue;
    }
    ++help.topic_line;
    std::string_view as_written = line;  // before any key text
    add_key_text(help, &line);
    if (page.line_count == 0) {
      mark_page(page, help.console);
      write_page_header(page);
      page.line_count = 4;
    }
    if (line.front() == '|') {
      write_page_footer(page);
      continue;
    }
    if (help.topic_unnamed) {
      std::string_view name = trimmed(as_written);
      if (!name.empty()) {
        // A command's topic belongs to the section whose heading came
        // last; one before any heading stands alone.
        page.add_landmark(std::string(name), help.topic_of_command && help.in_section ? 1 : 0);
        help.in_section = help.in_section || !help.topic_of_command;
        help.topic_unnamed = false;
      }
    }
    write_margin(page);
    if (!page.write(line)) return false;
    ++page.line_count;
    if (page.line_count == page.page_length - 4) write_page_footer(page);
  }
  write_page_footer(page);
  return true;
}

}  // namespace refbook
