// The screen info dialog: the map's name and its random script with its
// odds, edited inside one edit transaction of the map store.
#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/workspace.h"
#include "fields/fields.h"
#include "view/view.h"

namespace {

constexpr std::string_view kTitle = "Screen Info";

using InfoMember = std::variant<ShortString<30> MapRecord::*, ShortString<12> MapRecord::*,
                                std::int16_t MapRecord::*>;

// One field of the screen info: its label and where that stands, the
// record's member and the field's cells.
struct InfoField {
  std::string_view label;
  int column;
  int row;
  InfoMember member;
  int width;
};

// In the order they are shown and edited.
const std::array<InfoField, 4> kInfoFields{{
    {"`2Map Name: `%", 12, 7, &MapRecord::name, 30},
    {"`2Random ZEB File: `%", 12, 8, &MapRecord::script_file, 12},
    {"`2Random ZEB Name: `%", 12, 9, &MapRecord::script_name, 12},
    {"`2Odds of running random ZEB is 1 in: `%", 12, 10, &MapRecord::odds, 4},
}};

template <std::size_t N>
void EditValue(ShortString<N>& text, const InfoField& field, bool& escaped) {
  EditStoredText(text, field.width, escaped);
}

// The odds are kept as a signed 16-bit number, with no limits.
void EditValue(std::int16_t& odds, const InfoField& field, bool& escaped) {
  odds = static_cast<std::int16_t>(EditNumberField(odds, field.width, escaped));
}

}  // namespace

void EditScreenInfo(Workspace& work, bool& escape_flag) {
  work.DrawMap();  // takes the cursor marker away
  work.BeginMapEdit("screen info");
  MapRecord& map = work.map;
  DrawBox(kDialogLeft, kDialogRight, 5, 15, kDialogForeground, kDialogBackground, true, kTitle);
  for (const InfoField& field : kInfoFields) {
    std::visit(
        [&](auto member) {
          WriteLabelled(field.column, field.row, field.label, ValueText(map.*member));
        },
        field.member);
  }
  ShowUnderlineCursor();
  for (const InfoField& field : kInfoFields) {
    MoveToValue(field.column, field.row, field.label);
    std::visit([&](auto member) { EditValue(map.*member, field, escape_flag); }, field.member);
  }
  ShowBlockCursor();
  work.CommitMapEdit();
  work.DrawMap();
  MapFooter();
}
