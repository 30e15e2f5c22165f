// The screen info dialog: the map's name and its random script with its
// odds, as one edit of the map, saved when the last field is left.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "console/keys.h"
#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/scripts.h"
#include "editor/workspace.h"
#include "fields/fields.h"
#include "view/view.h"
#include "view/window.h"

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

constexpr std::size_t kScriptFileField = 1;

bool InfoAlike(const MapRecord& one, const MapRecord& other) {
  for (const InfoField& field : kInfoFields) {
    const bool alike = std::visit(
        [&](auto member) { return SameBytes(one.*member, other.*member); }, field.member);
    if (!alike) return false;
  }
  return true;
}

// The dialog over the map editor while the fields are edited, each in turn.
class ScreenInfoDialog final : public Window {
 public:
  ScreenInfoDialog(WindowStack& windows, Workspace& work, Done done, Told refused)
      : windows_(windows), work_(work), done_(std::move(done)), refused_(std::move(refused)) {
    DrawBox(kDialogLeft, 5, kDialogRight, 15, kDialogForeground, kDialogBackground, true, kTitle);
    for (const InfoField& field : kInfoFields) {
      std::visit(
          [&](auto member) {
            WriteLabelled(field.column, field.row, field.label, ValueText(work_.map.*member));
          },
          field.member);
    }
    ShowUnderlineCursor();
    StartEditing();
  }

  void HandleKey(std::uint8_t code) override {
    if (HandleDialogKey(keys_, field_, code, [this] { OpenScript(); })) EndField(editing_ + 1);
  }

  // A click on a later field goes to it (dialogs.h).
  void HandleEvent(const Event& event) override {
    if (const auto next = FieldClicked(event, keys_, field_, kInfoFields, editing_))
      EndField(*next);
  }

 private:
  // The field edited is stored; next is edited, or after the last the map saved.
  void EndField(std::size_t next) {
    std::visit([&](auto member) { Store(work_.map.*member); }, kInfoFields[editing_].member);
    editing_ = next;
    if (editing_ < kInfoFields.size()) {
      StartEditing();
      return;
    }
    ShowBlockCursor();
    const std::optional<std::string> refusal =
        work_.CommitMapEditUnlessChanged(InfoAlike, "the screen info");
    work_.DrawMap();
    MapFooter();
    windows_.CloseTop();
    if (refusal) TellRefusal(refused_, *refusal);
    done_();
  }

  void StartEditing() {
    const InfoField& field = kInfoFields[editing_];
    MoveToValue(field.column, field.row, field.label);
    std::visit([&](auto member) { StartField(field_, work_.map.*member, field.width); },
               field.member);
  }

  // F4: the random script file as the dialog has it so far.
  void OpenScript() {
    const std::string name =
        DialogScriptFile(field_, editing_ == kScriptFileField, work_.map.script_file);
    OpenScriptFile(windows_, name,
                   [this](const std::string& note) { ShowDialogNote(keys_, note); });
  }

  template <std::size_t N>
  void Store(ShortString<N>& text) {
    StoreField(field_, text);
  }
  // The odds are kept as a signed 16-bit number, with no limits.
  void Store(std::int16_t& odds) { odds = static_cast<std::int16_t>(FieldNumber(field_)); }

  WindowStack& windows_;
  Workspace& work_;
  Done done_;
  Told refused_;
  std::size_t editing_ = 0;  // the field of kInfoFields being edited
  DialogField field_;
  DialogKeys keys_;
};

}  // namespace

void OpenScreenInfoDialog(WindowStack& windows, Workspace& work, Done done) {
  OpenScreenInfoDialog(windows, work, std::move(done), {});
}

void OpenScreenInfoDialog(WindowStack& windows, Workspace& work, Done done, Told refused) {
  work.DrawMap();  // takes the cursor marker away
  work.BeginMapEdit("screen info");
  windows.Open<ScreenInfoDialog>(windows, work, std::move(done), std::move(refused));
}
