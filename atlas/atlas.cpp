// The exports: each map's file, in the order of MAP.DAT, then the files of
// the whole world.
#include "atlas/atlas.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "atlas/ansi_art.h"
#include "atlas/html.h"
#include "atlas/picture.h"
#include "atlas/reading.h"

namespace {

std::string_view Extension(AtlasFormat format) {
  switch (format) {
    case AtlasFormat::Html: return "html";
    case AtlasFormat::Png: return "png";
    case AtlasFormat::Ansi:
    case AtlasFormat::AnsiUtf8: return "ans";
  }
  return "";
}

std::string RenderMapFile(const AtlasWorld& world, const SiteIndex& site, AtlasFormat format,
                          int map_number) {
  if (format == AtlasFormat::Html) return RenderMapPage(world, site, map_number);
  const MapRecord map = world.maps.Read(map_number);
  switch (format) {
    case AtlasFormat::Html: break;
    case AtlasFormat::Png: return EncodePng(DrawMapPicture(map));
    case AtlasFormat::Ansi: return RenderAnsiMap(map, AnsiEncoding::Cp437);
    case AtlasFormat::AnsiUtf8: return RenderAnsiMap(map, AnsiEncoding::Utf8);
  }
  return "";
}

// The files of the world as a whole, written after the maps.
void WriteWorldFiles(const AtlasWorld& world, const SiteIndex& site, AtlasFormat format,
                     const AtlasOutput& output) {
  if (format == AtlasFormat::Html || format == AtlasFormat::Png) {
    output.write_file("world.png", EncodePng(DrawWorldPicture(world)));
  }
  if (format == AtlasFormat::Html) {
    output.write_file("atlas.css", RenderStyleSheet());
    output.write_file("index.html", RenderIndexPage(world, site));
  }
}

// Draws maps 1 to count on worker threads, at most a few maps ahead of the
// one taken, and hands their files over in order: the drawing goes on while
// the caller flushes a file to disk. With no threads each map is drawn when
// it is taken.
class MapDrawer {
 public:
  MapDrawer(int count, std::function<std::string(int)> draw, unsigned threads)
      : count_(count), draw_(std::move(draw)), window_(2 * static_cast<int>(threads)) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no room for another thread (a memory limit): those there draw it all
      }
    }
  }
  ~MapDrawer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  MapDrawer(const MapDrawer&) = delete;
  MapDrawer& operator=(const MapDrawer&) = delete;

  // The file of map number, the one after the last taken; rethrows what
  // stopped its drawing.
  std::string Take(int number) {
    if (workers_.empty()) return draw_(number);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || drawn_.count(number); });
    if (failure_) std::rethrow_exception(failure_);
    std::string file = std::move(drawn_[number]);
    drawn_.erase(number);
    next_to_take_ = number + 1;
    changed_.notify_all();
    return file;
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] {
        return stopping_ || failure_ || next_to_draw_ > count_ ||
               next_to_draw_ < next_to_take_ + window_;
      });
      if (stopping_ || failure_ || next_to_draw_ > count_) return;
      int number = next_to_draw_++;
      lock.unlock();
      std::string file;
      std::exception_ptr failure;
      try {
        file = draw_(number);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        failure_ = failure;
      } else {
        drawn_[number] = std::move(file);
      }
      changed_.notify_all();
    }
  }

  const int count_;
  const std::function<std::string(int)> draw_;
  int window_ = 1;                    // how far ahead of the one taken a map may be drawn
  std::mutex mutex_;                  // guards everything below
  std::condition_variable changed_;   // a map drawn or taken, a failure, the stop
  std::map<int, std::string> drawn_;  // files drawn and not yet taken
  int next_to_draw_ = 1;
  int next_to_take_ = 1;
  bool stopping_ = false;
  std::exception_ptr failure_;  // what stopped a drawing
  std::vector<std::thread> workers_;
};

}  // namespace

std::string AtlasMapFileName(int map_number, std::string_view extension) {
  char name[32];
  std::snprintf(name, sizeof name, "map%03d.", map_number);
  return name + std::string(extension);
}

void ExportAtlas(const AtlasWorld& world, AtlasFormat format, const AtlasOutput& output) {
  const SiteIndex site = format == AtlasFormat::Html ? IndexSite(world) : SiteIndex{};
  const int count = MapCount(world);
  // A page or a picture takes a millisecond or more, worth a core each; ANSI
  // art takes microseconds, less than handing it from one thread to another.
  const bool costly = format == AtlasFormat::Html || format == AtlasFormat::Png;
  MapDrawer drawer(
      count, [&](int number) { return RenderMapFile(world, site, format, number); },
      costly ? std::max(1u, std::thread::hardware_concurrency()) : 0);
  for (int number = 1; number <= count; ++number) {
    output.write_file(AtlasMapFileName(number, Extension(format)), drawer.Take(number));
    if (output.progress) output.progress(number, count);
  }
  WriteWorldFiles(world, site, format, output);
}
