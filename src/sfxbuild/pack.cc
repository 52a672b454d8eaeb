// The worker pool and the packing loop. The calling thread only schedules:
// it hands files to the pool while the budget allows, and waits for them in
// order. A worker reads a file and encodes it (for auto, by encode_auto);
// the encoder spreads a large file's blocks over the pool. Every output
// lands in the member of its own file, so the order of the tasks never
// shows in the archive.
#include "sfxbuild/pack.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "format/crc16.h"

namespace sfx {

TaskPool::TaskPool(unsigned threads) {
  for (unsigned k = 0; k < std::max(threads, 1u); ++k) workers_.emplace_back(&TaskPool::work, this);
}

TaskPool::~TaskPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskPool::submit(std::function<void()> task) { push(std::move(task), false); }

void TaskPool::push(std::function<void()> task, bool urgent) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (urgent) {
      queue_.push_front(std::move(task));
    } else {
      queue_.push_back(std::move(task));
    }
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void TaskPool::parallel_for(size_t count, const LoopBody& body) {
  // Whoever runs `take` claims iterations until none are left. Helpers go to
  // the front of the queue, as they finish work already begun; one that
  // starts after the loop is over finds nothing to claim and never touches
  // `body`.
  struct Loop {
    std::atomic<size_t> next{0};
    std::atomic<size_t> left{0};
    std::mutex mutex;
    std::condition_variable done;
  };
  const auto loop = std::make_shared<Loop>();
  loop->left = count;
  const auto take = [loop, count, &body] {
    for (size_t k = loop->next++; k < count; k = loop->next++) {
      body(k);
      if (--loop->left == 0) {
        const std::lock_guard<std::mutex> lock(loop->mutex);
        loop->done.notify_all();
      }
    }
  };
  const size_t helpers = count == 0 ? 0 : std::min(count - 1, workers_.size());
  for (size_t k = 0; k < helpers; ++k) push(take, true);
  take();
  std::unique_lock<std::mutex> lock(loop->mutex);
  loop->done.wait(lock, [&] { return loop->left == 0; });
}

unsigned pack_threads() {
  const char* v = std::getenv("SFXBUILD_THREADS");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

PackPlan pack_plan(const MethodEntry* method, const EncodeOptions& options, unsigned threads) {
  PackPlan plan;
  plan.method = method;
  plan.options = options;
  plan.threads = threads;
  plan.max_files = std::max<size_t>(2 * size_t{threads}, 8);
  return plan;
}

namespace {

// One input between its read and its member.
struct FileWork {
  std::vector<uint8_t> data;
  std::string error;
  bool failed = false;
};

class Packer {
 public:
  Packer(std::span<const InputFile> inputs, const PackPlan& plan,
         std::vector<ArchiveMember>* members)
      : inputs_(inputs),
        plan_(plan),
        members_(*members),
        pool_(plan.threads),
        parallel_([this](size_t count, const LoopBody& body) { pool_.parallel_for(count, body); }),
        work_(inputs.size()),
        done_(inputs.size(), false) {
    options_ = plan.options;
    options_.parallel = &parallel_;
  }

  ~Packer() {
    // Nothing may still run on the members or on this object.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return in_flight_ == 0; });
  }

  bool run(ProgressDisplay* progress, std::string* error) {
    uint64_t bytes_before = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t k = 0; k < inputs_.size(); ++k) {
      if (progress != nullptr) {
        lock.unlock();
        progress->begin_file(k, inputs_[k].path, bytes_before);
        lock.lock();
      }
      for (;;) {
        while (next_ < inputs_.size() && admits(next_)) start(next_++);
        if (done_[k]) break;
        changed_.wait(lock);
      }
      if (work_[k]->failed) {
        *error = work_[k]->error;
        next_ = inputs_.size();  // start no more
        return false;
      }
      work_[k].reset();
      bytes_before += members_[k].osize;
    }
    return true;
  }

 private:
  static uint64_t size_of(const InputFile& in) { return static_cast<uint64_t>(in.st.st_size); }

  // Whether file k may be read now (mutex_ held).
  bool admits(size_t k) const {
    return in_flight_ == 0 || (in_flight_ < plan_.max_files &&
                               bytes_in_flight_ + size_of(inputs_[k]) <= plan_.max_bytes);
  }

  void start(size_t k) {
    ++in_flight_;
    bytes_in_flight_ += size_of(inputs_[k]);
    work_[k] = std::make_unique<FileWork>();
    pool_.submit([this, k] { read_and_encode(k); });
  }

  void finish(size_t k) {
    FileWork& w = *work_[k];
    w.data = {};
    // Notified under the lock: once the last file is done the packer may
    // be destroyed, and nothing of it is touched after the unlock.
    const std::lock_guard<std::mutex> lock(mutex_);
    done_[k] = true;
    --in_flight_;
    bytes_in_flight_ -= size_of(inputs_[k]);
    changed_.notify_all();
  }

  void read_and_encode(size_t k) {
    FileWork& w = *work_[k];
    ArchiveMember& m = members_[k];
    struct stat st {};
    if (!read_file(inputs_[k].path, max_member_size, "a member holds", &w.data, &st, &w.error)) {
      w.failed = true;
      finish(k);
      return;
    }
    const DosStamp stamp = dos_stamp_from_time(st.st_mtime, plan_.stamps);
    m.date = stamp.date;
    m.time = stamp.time;
    m.crc = crc16_of(w.data);
    m.osize = static_cast<uint32_t>(w.data.size());
    if (plan_.method != nullptr) {
      m.method = plan_.method->number;
      m.data = plan_.method->encode(w.data, options_);
    } else {
      EncodedMember e = encode_auto(w.data, options_, plan_.table);
      m.method = e.method;
      m.data = std::move(e.data);
    }
    finish(k);
  }

  const std::span<const InputFile> inputs_;
  const PackPlan& plan_;
  std::vector<ArchiveMember>& members_;
  EncodeOptions options_;
  TaskPool pool_;
  const ParallelFor parallel_;
  std::vector<std::unique_ptr<FileWork>> work_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> done_;  // guarded by mutex_, as are the three below
  size_t next_ = 0;         // the next file to start
  size_t in_flight_ = 0;
  uint64_t bytes_in_flight_ = 0;
};

}  // namespace

bool pack_files(std::span<const InputFile> inputs, const PackPlan& plan, ProgressDisplay* progress,
                std::vector<ArchiveMember>* members, std::string* error) {
  Packer packer(inputs, plan, members);
  return packer.run(progress, error);
}

}  // namespace sfx
