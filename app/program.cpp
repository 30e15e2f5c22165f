#include "app/program.h"

#include "app/world_screen.h"
#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/editor.h"
#include "editor/workspace.h"
#include "files/shared.h"
#include "state/exit.h"
#include "state/program_state.h"
#include "view/boxes.h"
#include "view/view.h"
#include "view/window.h"

namespace {

// The about screen, line by line from row 1; the title is centred.
constexpr std::string_view kAboutTitle = "`r1  `%ESKARA  `r0";
constexpr std::string_view kAboutLines[] = {
    "",
    "  This editor is freeware: share it, copy it and use it as much as you like.",
    "",
    "  `2ESKARA is a world made with OLM, a free role-playing game engine: a set of",
    "  `2utilities and a simple scripting language with which anyone can build a",
    "  `2world of their own, map by map, free of charge. If you pass the engine on,",
    "  `2please follow the distribution instructions in the engine's text file, so",
    "  `2that everyone who gets it gets all of it.",
    "",
    "  `@OLM is dedicated to everyone who grew up with the old-school role-playing",
    "  `@games: the ones with a few colours, a handful of characters for a world,",
    "  `@and an imagination that filled in all the rest. This one is for you.",
    "  `@May your torches never run out.",
    "",
    "  `@If you have never played such a game, give one a try: walk into the",
    "  `@forest, talk to the people you meet, read every sign, and see where the",
    "  `@road takes you. Better still, make a world of your own and let your",
    "  `@friends get lost in it.",
    "",
    "  `!- Quillon, for everyone who still loves a good text-mode adventure",
    "",
};

}  // namespace

void DrawAboutScreen() {
  ClearScreen();
  WriteCodedLine(CentreText(kAboutTitle, 79));
  for (std::string_view line : kAboutLines) WriteCodedLine(line);
}

namespace {

// The others' presence kept up to date from the loop: its watch and its
// deadline are the loop's own events, which no window sees.
void WatchTheOthers(FrontEnd& front_end, WindowStack& windows, Presence& presence) {
  if (!presence.Join(LoginName())) return;
  front_end.Watch(presence.Descriptor());
  windows.LookFirst([&front_end, &presence](const Event& event) {
    const auto* changed = std::get_if<WorldFilesChanged>(&event);
    const bool ours = (changed != nullptr && changed->descriptor == presence.Descriptor()) ||
                      (std::holds_alternative<TimerEvent>(event) && presence.LookAgainAt());
    if (!ours) return true;
    presence.Refresh();
    front_end.SetDeadline(presence.LookAgainAt());
    return false;
  });
}

}  // namespace

void RunProgram(FrontEnd& front_end, const WorkspaceWatch& watch, SeeOthers others) {
  ResetProgramState();  // nothing of an earlier run in this process carries over
  WorldSession session;
  StartConsole(front_end);
  Workspace work(session);
  if (watch) watch(work);

  // Before anything is drawn or written: a change that a stop left half
  // done is completed or rolled back first. A journal with none is read
  // once the about screen has had its key (TakeNotice), not before its frame.
  session.RecoverOrDefer();
  // Other editors of the world wake the wait when they write the journal.
  const int changes = session.ChangeDescriptor();
  if (changes >= 0) front_end.Watch(changes);
  WindowStack windows;
  if (others == SeeOthers::Yes) WatchTheOthers(front_end, windows, work.presence);
  WorldScreen& world_screen = windows.Open<WorldScreen>(windows, work);
  DrawAboutScreen();
  // The world file is made, and the world shown, once the about screen has had its key.
  windows.Open<AnyKeyPrompt>(windows, [&session, &world_screen] {
    ShowBlockCursor();
    session.MakeWorldFileIfMissing();
    ClearScreen();
    DrawWorld(session.World());
    WorldFooter();
    if (const std::string notice = session.TakeNotice(); !notice.empty()) {
      world_screen.Tell(notice);
    }
  });
  // Whatever the files held is read again after each wait, so that a change
  // made outside shows at the next key. Keys typed ahead make their changes
  // durable together, before that wait shows them.
  try {
    const auto before_wait = [&session] {
      session.ForgetReads();
      // A journal due to be compacted is, once the frame is out.
      if (session.JournalWantsCompacting()) {
        ShowScreen();
        session.CompactJournal();
      }
    };
    BeforeProgramsOutside([&session] { session.SettleChanges(); });
    // The windows hear of a wake only when another editor wrote something,
    // or a script says the files changed.
    const auto files_changed = [&session](const WorldFilesChanged& changed) {
      return session.CatchUp() || changed.descriptor < 0;
    };
    RunWindows(
        windows, before_wait, [&session] { session.GroupChanges(); }, files_changed);
  } catch (const ProgramExit&) {
    if (changes >= 0) front_end.Unwatch(changes);
    // A key typed ahead that ends the run leaves the changes of the keys
    // before it to be made durable.
    session.SettleChanges();
    if (work.presence.Descriptor() >= 0) front_end.Unwatch(work.presence.Descriptor());
    throw;
  }
}
