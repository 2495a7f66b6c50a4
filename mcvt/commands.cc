#include "mcvt/commands.h"

#include <algorithm>
#include <memory>

#include "dos/output_file.h"
#include "dos/stream.h"

namespace mcvt {
namespace {

// Codes 257 to 428 in code order. Several commands that the editor keeps
// apart for its own reasons share a name with an earlier code (417 to 425);
// macro text can only ever name the earlier one.
constexpr std::string_view kCommandNames[kLastCommandCode - 256] = {
    "<up>",                     // 257
    "<down>",                   // 258
    "<left>",                   // 259
    "<right>",                  // 260
    "<pgup>",                   // 261
    "<pgdn>",                   // 262
    "<enter>",                  // 263
    "<escape>",                 // 264
    "<backspace>",              // 265
    "<delete>",                 // 266
    "<indent-space>",           // 267
    "<indent-tab>",             // 268
    "<unindent>",               // 269
    "<delete block>",           // 270
    "<write block>",            // 271
    "<draw up>",                // 272
    "<draw down>",              // 273
    "<draw left>",              // 274
    "<draw right>",             // 275
    "<no command>",             // 276
    "<noop>",                   // 277
    "<ASCII chart>",            // 278
    "<ASCII value>",            // 279
    "<line clone>",             // 280
    "<backtab>",                // 281
    "<start of line>",          // 282
    "<backward search>",        // 283
    "<calendar>",               // 284
    "<word count>",             // 285
    "<decrement>",              // 286
    "<divide>",                 // 287
    "<increment>",              // 288
    "<multiply>",               // 289
    "<close file>",             // 290
    "<delete to EOL>",          // 291
    "<delete line>",            // 292
    "<delete word>",            // 293
    "<delete to SOL>",          // 294
    "<toggle output>",          // 295
    "<DOS command>",            // 296
    "<compile>",                // 297
    "<drawing mode>",           // 298
    "<window edge toggle>",     // 299
    "<bottom of screen>",       // 300
    "<end of line>",            // 301
    "<end of file>",            // 302
    "<quit>",                   // 303
    "<file list>",              // 304
    "<find next>",              // 305
    "<find previous>",          // 306
    "<drop anchor>",            // 307
    "<import file>",            // 308
    "<paginate>",               // 309
    "<goto>",                   // 310
    "<help>",                   // 311
    "<top of screen>",          // 312
    "<insert line>",            // 313
    "<calculator>",             // 314
    "<jump to anchor>",         // 315
    "<reconfigure>",            // 316
    "<swap line>",              // 317
    "<macro chart>",            // 318
    "<access menus>",           // 319
    "<keystroke multiply>",     // 320
    "<edit new file>",          // 321
    "<next file>",              // 322
    "<next window>",            // 323
    "<open line>",              // 324
    "<new file name>",          // 325
    "<toggle passive edit>",    // 326
    "<reformat>",               // 327
    "<page left>",              // 328
    "<page right>",             // 329
    "",                         // 330
    "",                         // 331
    "",                         // 332
    "",                         // 333
    "",                         // 334
    "",                         // 335
    "",                         // 336
    "",                         // 337
    "",                         // 338
    "",                         // 339
    "",                         // 340
    "",                         // 341
    "",                         // 342
    "",                         // 343
    "",                         // 344
    "",                         // 345
    "",                         // 346
    "",                         // 347
    "",                         // 348
    "",                         // 349
    "",                         // 350
    "",                         // 351
    "",                         // 352
    "",                         // 353
    "",                         // 354
    "",                         // 355
    "<read print params>",      // 356
    "<set/save print params>",  // 357
    "<load colors>",            // 358
    "<previous file>",          // 359
    "<previous window>",        // 360
    "<print>",                  // 361
    "<line center>",            // 362
    "<line left>",              // 363
    "<line right>",             // 364
    "<read macros>",            // 365
    "<copy>",                   // 366
    "<cut>",                    // 367
    "<cut/append>",             // 368
    "<forward search>",         // 369
    "<set justify>",            // 370
    "<set paging overlap>",     // 371
    "<set tab stops>",          // 372
    "<set justify width>",      // 373
    "<find close mate>",        // 374
    "<find open mate>",         // 375
    "<copy/append>",            // 376
    "<start of file>",          // 377
    "<tab key function>",       // 378
    "<paste>",                  // 379
    "<search and replace>",     // 380
    "<status window>",          // 381
    "<toggle autosave>",        // 382
    "<set search params>",      // 383
    "<toggle edit mode>",       // 384
    "<toggle auto indent>",     // 385
    "<block mark>",             // 386
    "<toggle visible spaces>",  // 387
    "<toggle wordwrap>",        // 388
    "<toggle frames/menus>",    // 389
    "<toggle macro storage>",   // 390
    "<toggle printer codes>",   // 391
    "<typewriter>",             // 392
    "<undo>",                   // 393
    "<block utilities>",        // 394
    "<insert char by value>",   // 395
    "<toggle file backups>",    // 396
    "<word left>",              // 397
    "<word right>",             // 398
    "<create window>",          // 399
    "<delete window>",          // 400
    "<resize windows>",         // 401
    "<write file>",             // 402
    "<write macros>",           // 403
    "<delete previous word>",   // 404
    "<set colors>",             // 405
    "<search all files>",       // 406
    "<count occurrences>",      // 407
    "<write all files>",        // 408
    "<column mark>",            // 409
    "<toggle video mode>",      // 410
    "<zoom current window>",    // 411
    "<undo all>",               // 412
    "<undo reset>",             // 413
    "<replace in all files>",   // 414
    "<locate files>",           // 415
    "<wait for key>",           // 416
    "<cut/append>",             // 417
    "<copy/append>",            // 418
    "<window edge toggle>",     // 419
    "<up>",                     // 420
    "<down>",                   // 421
    "<left>",                   // 422
    "<right>",                  // 423
    "<pgup>",                   // 424
    "<pgdn>",                   // 425
    "<ruler>",                  // 426
    "<date>",                   // 427
    "<time>",                   // 428
};

// All 429 names packed into one block, built by the rules for the
// character codes and completed by the list above.
struct NameTable {
  std::array<char, 4096> text{};
  std::array<std::uint16_t, kLastCommandCode + 2> start{};

  constexpr std::string_view name(int code) const {
    return std::string_view(text.data() + start[code], start[code + 1] - start[code]);
  }
};

constexpr NameTable build_names() {
  NameTable t;
  std::size_t used = 0;
  auto add = [&](std::string_view s) {
    for (char c : s) t.text[used++] = c;
  };
  auto add_numbered = [&](int code) {
    char digits[3];
    int n = 0;
    for (int v = code; v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    t.text[used++] = '<';
    while (n > 0) t.text[used++] = digits[--n];
    t.text[used++] = '>';
  };
  for (int code = 0; code <= kLastCommandCode; ++code) {
    t.start[code] = static_cast<std::uint16_t>(used);
    switch (code) {
      // NUL, LF, CR and 256 cannot be typed in macro text at all.
      case 0:
      case 10:
      case 13:
      case 256:
        break;
      case 9:
        add("<tab>");
        break;
      case 12:
        add("<formfeed>");
        break;
      case 32:
        add("<space>");
        break;
      // The bytes that macro text gives a meaning of their own.
      case 42:
        add("<*>");
        break;
      case 60:
        add("<left angle>");
        break;
      case 62:
        add("<right angle>");
        break;
      default:
        if (code > 256) {
          add(kCommandNames[code - 257]);
        } else if (code > 32 && code < 127) {
          t.text[used++] = static_cast<char>(code);
        } else {
          add_numbered(code);
        }
    }
  }
  t.start[kLastCommandCode + 1] = static_cast<std::uint16_t>(used);
  return t;
}

constexpr NameTable kNames = build_names();

// An open-addressing hash of the names, so that compiling a large text
// costs one probe or two per token. Each name is entered under its lowest
// code only, which is the code a lookup must give.
constexpr std::size_t kSlots = 1024;

// For names of three characters or more, which all names longer than one
// character are ("<1>" is the shortest). The length and the two bytes at
// either end inside the brackets tell them apart well enough, and cost the
// same for a long name as for a short one.
constexpr std::uint32_t hash_name(std::string_view s) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]));
  };
  std::size_t n = s.size();
  std::uint32_t h = static_cast<std::uint32_t>(n) * 0x9E3779B1u ^ byte(1) * 0x85EBCA77u ^
                    byte(2) * 0xC2B2AE3Du ^ byte(n - 2) * 0x27D4EB2Fu ^ byte(n - 3) * 0x165667B1u;
  return h ^ (h >> 15);
}

constexpr std::array<std::int16_t, kSlots> build_index() {
  std::array<std::int16_t, kSlots> slots{};
  for (auto& s : slots) s = kNoCommand;
  for (int code = 0; code <= kLastCommandCode; ++code) {
    std::string_view name = kNames.name(code);
    if (name.size() <= 1) continue;  // single characters have their own table
    if (name.size() == 2) throw "a name too short for the hash";
    for (std::size_t i = hash_name(name) % kSlots;; i = (i + 1) % kSlots) {
      if (slots[i] == kNoCommand) {
        slots[i] = static_cast<std::int16_t>(code);
        break;
      }
      if (kNames.name(slots[i]) == name) break;
    }
  }
  return slots;
}

constexpr std::array<std::int16_t, kSlots> kIndex = build_index();

// Most tokens of a macro text are single characters: they skip the hash.
constexpr std::array<std::int16_t, 256> build_single_bytes() {
  std::array<std::int16_t, 256> codes{};
  for (auto& c : codes) c = kNoCommand;
  for (int code = 0; code <= kLastCommandCode; ++code) {
    std::string_view name = kNames.name(code);
    if (name.size() == 1 && codes[static_cast<unsigned char>(name[0])] == kNoCommand) {
      codes[static_cast<unsigned char>(name[0])] = static_cast<std::int16_t>(code);
    }
  }
  return codes;
}

constexpr std::array<std::int16_t, 256> kSingleBytes = build_single_bytes();

// The chart lists every distinct name a user may need to look up: the six
// characters with bracketed names and the commands, without the two that do
// nothing and the repeated names. Sorted by bytes, set in three columns of
// 47 read top to bottom, and written out row by row.
constexpr std::array<std::int16_t, kChartSize> build_chart_order() {
  std::array<std::int16_t, kChartSize> sorted{};
  std::size_t n = 0;
  for (int code : {9, 12, 32, 42, 60, 62}) sorted[n++] = static_cast<std::int16_t>(code);
  for (int code = 257; code <= kLastCommandCode; ++code) {
    if (kNames.name(code).empty() || code == 276 || code == 277 || (code >= 417 && code <= 425)) {
      continue;
    }
    sorted[n++] = static_cast<std::int16_t>(code);
  }
  // Not a constant expression, so a table of the wrong size fails the build.
  if (n != kChartSize) throw "chart of the wrong size";
  std::sort(sorted.begin(), sorted.end(),
            [](std::int16_t a, std::int16_t b) { return kNames.name(a) < kNames.name(b); });
  // The one exception to byte order: these two change places.
  auto file = std::find(sorted.begin(), sorted.end(), 402);
  auto block = std::find(sorted.begin(), sorted.end(), 271);
  std::iter_swap(file, block);

  constexpr std::size_t kRows = kChartSize / 3;
  std::array<std::int16_t, kChartSize> order{};
  for (std::size_t row = 0; row < kRows; ++row) {
    for (std::size_t col = 0; col < 3; ++col) order[row * 3 + col] = sorted[col * kRows + row];
  }
  return order;
}

constexpr std::array<std::int16_t, kChartSize> kChartOrder = build_chart_order();

constexpr std::size_t kChartColumn = 24;

}  // namespace

std::string_view command_name(int code) { return kNames.name(code); }

int find_command(std::string_view token) {
  if (token.size() == 1) return kSingleBytes[static_cast<unsigned char>(token[0])];
  if (token.size() < 3) return kNoCommand;
  for (std::size_t i = hash_name(token) % kSlots;; i = (i + 1) % kSlots) {
    if (kIndex[i] == kNoCommand) return kNoCommand;
    if (kNames.name(kIndex[i]) == token) return kIndex[i];
  }
}

const std::array<std::int16_t, kChartSize>& chart_order() { return kChartOrder; }

std::string chart_text() {
  std::string text = "\n" + std::string(16, ' ') + "TAVRO Text Editor: Macro Command Strings\n\n";
  for (std::size_t i = 0; i < kChartOrder.size(); ++i) {
    std::string_view name = kNames.name(kChartOrder[i]);
    text += name;
    if (i % 3 == 2) {
      text += '\n';
    } else if (name.size() < kChartColumn) {
      text.append(kChartColumn - name.size(), ' ');
    }
  }
  return text;
}

bool write_command_chart(Session& session) {
  dos::OutputFile chart(session.env);
  std::unique_ptr<dos::File> file = chart.open("CHART.TXT");
  if (!file) {
    session.console.out("could not open for write: CHART.TXT\n");
    return false;
  }
  dos::Writer out(std::move(file), dos::Mode::text);
  bool ok = out.write(chart_text());
  // One block: the request to stop is looked at once it is written.
  ok = out.close() && ok && chart.commit();
  if (!ok) {
    if (!session.env.interrupted()) session.console.out("could not write to: CHART.TXT\n");
    return false;
  }
  return true;
}

}  // namespace mcvt
