// Finding a map on the world screen: f asks for a map's number or a part of
// its name on row 22 and goes to the next position that has it; n goes on
// to the one after.
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/world_screen.h"
#include "console/console.h"
#include "display/display.h"
#include "fields/fields.h"
#include "view/view.h"

namespace {

constexpr std::string_view kFindPrompt = "`%Find a map's number or name: ";
constexpr int kFindWidth = 30;  // a map's name is at most 30 characters

// The field on row 22; Enter hands the text to found, Escape nothing.
class FindPrompt final : public Window {
 public:
  using Entered = std::function<void(std::optional<std::string> text)>;
  FindPrompt(WindowStack& windows, std::string_view last, Entered entered)
      : windows_(windows),
        field_(last, kFindWidth, TextFieldChars()),
        entered_(std::move(entered)) {
    ShowMessage(kFindPrompt);
    field_.Start();
  }
  void HandleKey(std::uint8_t code) override {
    if (!field_.HandleKey(code)) return;
    std::optional<std::string> text;
    if (!field_.Escaped()) text = field_.Result();
    Entered entered = std::move(entered_);
    windows_.CloseTop();
    ClearMessage();
    entered(text);
  }

 private:
  WindowStack& windows_;
  LineField field_;
  Entered entered_;
};

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// A number of digits alone, else none: then the text is a part of a name.
std::optional<int> MapNumberIn(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The positions in reading order, row by row, from the one after (or at) from.
std::vector<Position> PositionsFrom(Position from, bool after) {
  std::vector<Position> order;
  for (int y = 1; y <= kWorldRows; ++y) {
    for (int x = 1; x <= kWorldColumns; ++x) order.push_back({x, y});
  }
  std::size_t start = 0;
  while (order[start] != from) ++start;
  if (after) ++start;
  std::vector<Position> turned;
  for (std::size_t k = 0; k < order.size(); ++k)
    turned.push_back(order[(start + k) % order.size()]);
  return turned;
}

}  // namespace

void WorldScreen::AskToFind() {
  windows_.Open<FindPrompt>(windows_, find_text_, [this](std::optional<std::string> text) {
    if (!text || text->empty()) return;
    find_text_ = *text;
    FindNext(false);
  });
}

// Names are compared without their colour codes, case ignored.
void WorldScreen::FindNext(bool after_cursor) {
  if (find_text_.empty()) {
    Tell("`7f finds a map first");
    return;
  }
  std::vector<std::string> names(1);  // by map number, from 1
  work_.session.ForEachMap([&names](int, const MapRecord& map) {
    names.push_back(Lowered(StripCodes(map.name.Text())));
  });
  const std::optional<int> wanted = MapNumberIn(find_text_);
  const std::string part = Lowered(find_text_);
  const WorldGrid& world = work_.session.World();
  for (const Position& at : PositionsFrom(work_.world_cursor, after_cursor)) {
    const int number = world.At(at.x, at.y);
    if (number < 1) continue;
    const bool found =
        wanted ? number == *wanted
               : number < static_cast<int>(names.size()) &&
                     names[static_cast<std::size_t>(number)].find(part) != std::string::npos;
    if (!found) continue;
    work_.world_cursor = at;
    std::string note = "`7Map " + IntToText(number);
    if (number < static_cast<int>(names.size())) {
      note += ": " + work_.session.Map(number).name.Text();
    }
    Tell(note + "`7; n finds the next");
    return;
  }
  Tell("`4Not found");
}
