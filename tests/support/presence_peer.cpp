// Another editor's presence, for the end-to-end test of presence: it joins
// the world in the current directory under the name given, and takes its
// places from standard input, one a line: "MAP WX WY CX CY" (map 0 for the
// world screen). It reads its watch as an editor does, and answers each
// line with the number of others it sees. At the end of input it leaves;
// killed, it leaves as the system drops its lock.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "presence/presence.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: presence_peer NAME < places\n", stderr);
    return 2;
  }
  Presence presence;
  if (!presence.Join(argv[1])) {
    std::fputs("presence_peer: cannot join\n", stderr);
    return 1;
  }
  std::string line;
  for (;;) {
    pollfd watched[] = {{0, POLLIN, 0}, {presence.Descriptor(), POLLIN, 0}};
    int timeout = -1;  // no deadline: sleeps until a line or a change
    if (const auto again = presence.LookAgainAt()) {
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(*again - Presence::Clock::now()).count());
      if (timeout < 0) timeout = 0;
    }
    if (::poll(watched, 2, timeout) < 0) return 1;
    presence.Refresh();
    if ((watched[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    if (!std::getline(std::cin, line)) break;
    std::istringstream fields(line);
    Place place;
    fields >> place.map >> place.world.x >> place.world.y >> place.cell.x >> place.cell.y;
    presence.Publish(place);
    std::cout << presence.Others().size() << std::endl;
  }
  return 0;
}
