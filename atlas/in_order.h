// Work on items 1 to count done on worker threads, at most a few items ahead
// of the one taken, and handed over in order: the atlas's pages and
// pictures, check's maps, the text form's files. The caller writes or
// reports one item while the workers make the next, and what is held stays
// a few items whatever the count.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// How many threads work on count items that are worth one each: a core
// each, never more than there are items.
inline unsigned ThreadsFor(int count) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp<long>(count, 0, cores));
}

template <typename T>
class InOrder {
 public:
  // With no threads each item is made when it is taken.
  InOrder(int count, std::function<T(int)> make, unsigned threads)
      : count_(count), make_(std::move(make)), window_(2 * static_cast<int>(threads)) {
    // A worker's stack is small: its items are on the heap. A memory limit
    // (ulimit -v) counts a stack whole, and the system's default is 8 MB.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    for (unsigned i = 0; i < threads; ++i) {
      pthread_t worker;
      if (pthread_create(&worker, &attributes, &InOrder::Start, this) != 0) {
        break;  // no room for another thread (a memory limit): those there do it all
      }
      workers_.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
  }
  ~InOrder() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    for (const pthread_t worker : workers_) pthread_join(worker, nullptr);
  }
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  // Item number, the one after the last taken; rethrows what stopped its
  // making. Items are made in order, so what stops one is what a maker on
  // one thread would have met first.
  T Take(int number) {
    if (workers_.empty()) return make_(number);
    std::unique_lock lock(mutex_);
    waited_for_ = number;
    made_one_.wait(lock, [&] { return made_.count(number) || failed_.count(number); });
    if (failed_.count(number)) std::rethrow_exception(failed_[number]);
    T item = std::move(made_[number]);
    made_.erase(number);
    next_to_take_ = number + 1;
    lock.unlock();
    room_.notify_one();  // one more item may be made
    return item;
  }

 private:
  static constexpr std::size_t kWorkerStack = 1024 * 1024;

  static void* Start(void* self) {
    static_cast<InOrder*>(self)->Work();
    return nullptr;
  }

  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      room_.wait(lock, [&] {
        return stopping_ || !failed_.empty() || next_to_make_ > count_ ||
               next_to_make_ < next_to_take_ + window_;
      });
      // Past a failure nothing more is made: the items before it are
      // under way already.
      if (stopping_ || !failed_.empty() || next_to_make_ > count_) return;
      int number = next_to_make_++;
      lock.unlock();
      T item{};
      std::exception_ptr failure;
      try {
        item = make_(number);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        failed_[number] = failure;
        room_.notify_all();  // the others stop
      } else {
        made_[number] = std::move(item);
      }
      if (number == waited_for_) made_one_.notify_one();
    }
  }

  const int count_;
  const std::function<T(int)> make_;
  int window_ = 1;                    // how far ahead of the one taken an item may be made
  std::mutex mutex_;                  // guards everything below
  std::condition_variable made_one_;  // the item waited for made, or failed
  std::condition_variable room_;      // an item taken, a failure, the stop
  int waited_for_ = 0;                // the item the taker waits for
  std::map<int, T> made_;             // items made and not yet taken
  int next_to_make_ = 1;
  int next_to_take_ = 1;
  bool stopping_ = false;
  std::map<int, std::exception_ptr> failed_;  // what stopped the making of items
  std::vector<pthread_t> workers_;
};
