#include "mcvt/commands.h"

#include <algorithm>
#include <memory>

#include "dos/output_file.h"
#include "dos/stream.h"

namespace mcvt {
namespace {

// The chart lists every distinct name a user may need to look up: the six
// characters with bracketed names and the commands, without the two that do
// nothing and the repeated names. Sorted by bytes, set in three columns of
// 47 read top to bottom, and written out row by row.
std::array<std::int16_t, kChartSize> build_chart_order() {
  std::array<std::int16_t, kChartSize> sorted{};
  std::size_t n = 0;
  auto take = [&](int code) {
    // A vocabulary that grew would otherwise run past the chart.
    if (n < sorted.size()) sorted[n] = static_cast<std::int16_t>(code);
    ++n;
  };
  for (int code : {9, 12, 32, 42, 60, 62}) take(code);
  for (int code = 257; code <= kLastCommandCode; ++code) {
    if (command_name(code).empty() || code == 276 || code == 277 || (code >= 417 && code <= 425)) {
      continue;
    }
    take(code);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](std::int16_t a, std::int16_t b) { return command_name(a) < command_name(b); });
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

constexpr std::size_t kChartColumn = 24;

}  // namespace

const std::array<std::int16_t, kChartSize>& chart_order() {
  static const std::array<std::int16_t, kChartSize> order = build_chart_order();
  return order;
}

std::string chart_text() {
  std::string text = "\n" + std::string(16, ' ') + "TAVRO Text Editor: Macro Command Strings\n\n";
  const auto& order = chart_order();
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::string_view name = command_name(order[i]);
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
