#pragma once

namespace keepstow {

// An open file descriptor that closes itself. Moving hands the descriptor on; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes what is held (if anything) and takes fd in its place.
  void Reset(int fd = -1) noexcept;
  // Gives the descriptor up without closing it: for a caller that must see close's result.
  [[nodiscard]] int Release() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace keepstow
