#include "picture_pool.h"

#include <mutex>
#include <vector>

namespace gpupixel {
namespace {

// A chain holds a source picture and a filter output at a time, a frame a few of them.
constexpr size_t kKeptBuffers = 4;

struct Pool {
  std::mutex lock;
  std::vector<PixelBytes> spare;
};

// Never destroyed: pictures may be let go while the process exits.
Pool &TheList() {
  static Pool *pool = new Pool();
  return *pool;
}

void GiveBack(PixelBytes &&bytes) {
  if (bytes.capacity() == 0) return;
  Pool &pool = TheList();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (pool.spare.size() < kKeptBuffers) pool.spare.push_back(std::move(bytes));
}

}  // namespace

std::shared_ptr<RgbaImage> NewPicture() {
  auto picture = std::make_unique<RgbaImage>();
  {
    Pool &pool = TheList();
    std::lock_guard<std::mutex> hold(pool.lock);
    if (!pool.spare.empty()) {
      picture->pixels = std::move(pool.spare.back());
      pool.spare.pop_back();
    }
  }
  picture->pixels.clear();
  return std::shared_ptr<RgbaImage>(picture.release(), [](RgbaImage *done) {
    GiveBack(std::move(done->pixels));
    delete done;
  });
}

}  // namespace gpupixel
