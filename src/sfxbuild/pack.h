// Packing the inputs of `create` on several threads: a small pool of worker
// threads, and the packing loop that reads files ahead within a memory
// budget, encodes each file as a task of its own (a large one's blocks
// spread over the pool) and hands the members back in the order given.
// The archive's bytes do not depend on the number of threads or on timing.
#ifndef SFX_SFXBUILD_PACK_H_
#define SFX_SFXBUILD_PACK_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "codecs/encoder_table.h"
#include "sfxbuild/archive_writer.h"
#include "sfxbuild/host_files.h"
#include "sfxbuild/progress.h"
#include "util/parallel_for.h"

namespace sfx {

// Worker threads that take tasks from one queue, oldest first.
class TaskPool {
 public:
  explicit TaskPool(unsigned threads);  // at least one worker
  ~TaskPool();                          // runs what is queued, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

  // A ParallelFor on this pool. The caller works through the iterations
  // too, so a task may call it without waiting on workers that are busy.
  void parallel_for(size_t count, const LoopBody& body);

 private:
  void push(std::function<void()> task, bool urgent);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The threads `create` packs with: SFXBUILD_THREADS when it holds a number
// from 1 to 1024, else the machine's hardware threads.
unsigned pack_threads();

struct PackPlan {
  // One method for every file, or nullptr for auto: encode_auto over
  // `table`.
  const MethodEntry* method = nullptr;
  std::span<const MethodEntry> table = method_table();
  EncodeOptions options;
  StampRule stamps;  // how each file's time becomes its member's date and time
  unsigned threads = 1;
  // Files read but not yet packed: at most `max_files` of them and
  // `max_bytes` of file data together, but always at least one.
  size_t max_files = 16;
  uint64_t max_bytes = uint64_t{256} << 20;
};

// The plan for `threads` threads: twice as many files in flight, at least 8.
PackPlan pack_plan(const MethodEntry* method, const EncodeOptions& options, unsigned threads);

// Reads each input and fills in its member's date, time, CRC, size, method
// and data; the other fields are left as they are. `progress` is told of
// each file in order as the ones before it are done. On failure, *error
// is the message of the first input in order that could not be read.
bool pack_files(std::span<const InputFile> inputs, const PackPlan& plan, ProgressDisplay* progress,
                std::vector<ArchiveMember>* members, std::string* error);

}  // namespace sfx

#endif  // SFX_SFXBUILD_PACK_H_
