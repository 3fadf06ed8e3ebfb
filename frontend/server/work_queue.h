// The engine's threads: rows wait in order and each free worker takes the next. How many files
// run at once and whether they run at background priority can change while work goes on (a
// worker beyond the new number stops after its file); pause keeps waiting rows waiting. Workers
// run below the priority of the threads that answer the page.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trimvex_ui {

class WorkQueue {
 public:
  // work runs on a worker thread, once for each id taken.
  explicit WorkQueue(std::function<void(uint64_t id)> work);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void push(uint64_t id);
  // Takes every waiting id out (they will not run) and returns them.
  std::vector<uint64_t> clear();
  // Takes one waiting id out; false when it was not waiting.
  bool take(uint64_t id);

  void set_concurrency(int files, bool background);
  int files() const;
  bool background() const;
  void pause();
  void resume();
  bool paused() const;
  size_t waiting() const;

  // Ends every worker after its current file and joins them.
  void stop();

 private:
  struct Worker {
    std::thread thread;
    bool retire = false;
    bool ended = false;  // run() has returned: joining is immediate
  };
  void run(Worker* self, bool background);
  void start_workers();  // under the lock

  std::function<void(uint64_t)> work_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<uint64_t> waiting_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Worker>> retired_;
  int files_ = 1;
  bool background_ = true;
  bool paused_ = false;
  bool stopping_ = false;
};

}  // namespace trimvex_ui
