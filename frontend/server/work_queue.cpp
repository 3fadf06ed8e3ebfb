/*
 * Runs a callback on queued ids in a pool of threads. push() adds an id and starts any missing
 * workers; each worker loops in run(), taking the oldest id and working on it outside the lock.
 * mutex_ guards the shared state, and wake_ announces new ids, a resume, a retirement or the stop.
 * A worker no longer wanted is flagged and kept in retired_ until it can be joined, since work
 * under way is not interrupted.
 */
#include "frontend/server/work_queue.h"

#include <algorithm>

#include "core/platform/threads.h"

namespace trimvex_ui {

WorkQueue::WorkQueue(std::function<void(uint64_t)> work) : work_(std::move(work)) {}

WorkQueue::~WorkQueue() { stop(); }

void WorkQueue::run(Worker* self, bool background) {
  // The page's threads come first; a priority once lowered cannot be raised again by a user, so a
  // change of priority starts fresh workers instead.
  platform::lower_thread_priority(background);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || self->retire || (!paused_ && !waiting_.empty()); });
    // Tested before taking an id, so a retiring worker leaves the waiting ones to the others.
    // Setting ended under the lock is its last act, which lets set_concurrency() join it while
    // holding mutex_.
    if (stopping_ || self->retire) {
      self->ended = true;
      return;
    }
    const uint64_t id = waiting_.front();
    waiting_.pop_front();
    // Unlocked so that other workers can run and the callback may itself call push() or take(). It
    // must not call stop(), which would join the calling thread, and an exception escaping it ends
    // the program.
    lock.unlock();
    work_(id);
    lock.lock();
  }
}

// Call with mutex_ held; new workers block on it until the caller lets go.
void WorkQueue::start_workers() {
  while (int(workers_.size()) < files_) {
    auto worker = std::make_unique<Worker>();
    // The plain pointer stays good when the unique_ptr later moves to retired_, because the Worker
    // itself does not move.
    Worker* w = worker.get();
    const bool background = background_;
    w->thread = std::thread([this, w, background] { run(w, background); });
    workers_.push_back(std::move(worker));
  }
}

void WorkQueue::push(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  waiting_.push_back(id);
  start_workers();
  wake_.notify_one();
}

std::vector<uint64_t> WorkQueue::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint64_t> out(waiting_.begin(), waiting_.end());
  waiting_.clear();
  return out;
}

// False means the id is not waiting, perhaps because a worker already has it. Of duplicates only
// the first goes.
bool WorkQueue::take(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(waiting_.begin(), waiting_.end(), id);
  if (it == waiting_.end()) return false;
  waiting_.erase(it);
  return true;
}

void WorkQueue::set_concurrency(int files, bool background) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    files = std::max(1, files);
    if (background != background_) {
      // Every worker ends after its file; fresh ones start at the new priority.
      for (auto& w : workers_) {
        w->retire = true;
        retired_.push_back(std::move(w));
      }
      workers_.clear();
    } else {
      // Going from 4 files to 2 retires the last two workers; going up is left to start_workers(),
      // which needs files_ and background_ set first.
      while (int(workers_.size()) > files) {
        workers_.back()->retire = true;
        retired_.push_back(std::move(workers_.back()));
        workers_.pop_back();
      }
    }
    files_ = files;
    background_ = background;
    if (!waiting_.empty() && !stopping_) start_workers();
    // All are woken, since a single wake could reach a worker that stays and leave a retired one
    // asleep.
    wake_.notify_all();
    // Retired workers that have ended are joined here (they no longer need the lock); the others
    // at a later change or at the stop.
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->ended) {
        (*it)->thread.join();
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

int WorkQueue::files() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_;
}

bool WorkQueue::background() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return background_;
}

// Holds back only waiting ids; work under way runs to its end.
void WorkQueue::pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = true;
}

void WorkQueue::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = false;
  wake_.notify_all();
}

bool WorkQueue::paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

size_t WorkQueue::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

void WorkQueue::stop() {
  std::vector<std::unique_ptr<Worker>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
    for (auto& w : workers_) all.push_back(std::move(w));
    for (auto& w : retired_) all.push_back(std::move(w));
    workers_.clear();
    retired_.clear();
    wake_.notify_all();
  }
  // Joined without the lock, which workers need to see stopping_ and leave; holding it here would
  // deadlock. A second call, such as the destructor's, finds both lists empty.
  for (auto& w : all)
    if (w->thread.joinable()) w->thread.join();
}

}  // namespace trimvex_ui
