#include "recording/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tavrel {
namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;
constexpr std::size_t kTempBaseBytes = 64;  // keeps the temporary name within NAME_MAX
constexpr int kTempAttempts = 64;

bool IsNoSpace(int systemError) {
    return systemError == ENOSPC || systemError == EDQUOT;
}

std::string RandomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint8_t bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet: O_EXCL still keeps names unique, the clock only spreads the tries.
        static std::uint64_t counter = 0;
        std::uint64_t v = static_cast<std::uint64_t>(
                              std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(getpid()) << 32) ^ ++counter;
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(v);
            v = v * 6364136223846793005u + 1442695040888963407u;
            b ^= static_cast<std::uint8_t>(v >> 56);
        }
    }
    std::string s;
    for (std::uint8_t b : bytes) s += kLetters[b % (sizeof kLetters - 1)];
    return s;
}

// The folder holding path ("." for a bare name) and the name within it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

int FileOps::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t FileOps::Write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int FileOps::Fsync(int fd) {
    return ::fsync(fd);
}
int FileOps::Close(int fd) {
    return ::close(fd);
}
int FileOps::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}
FileOps& FileOps::System() {
    static FileOps ops;
    return ops;
}

FileResult SystemFailure(FileError error, int systemError) {
    FileResult r;
    r.error = error;
    r.systemError = systemError;
    r.systemText = systemError != 0 ? std::strerror(systemError) : "";
    return r;
}

SafeFileWriter::SafeFileWriter(std::string path, FileOps& ops)
    : path_(std::move(path)), ops_(ops) {}

FileResult SafeFileWriter::Open() {
    Abandon();
    failure_ = {};
    const auto [folder, name] = SplitPath(path_);
    if (name.empty() || name == "." || name == "..") {
        Fail(FileError::Create, EISDIR);
        return failure_;
    }
    try {
        buffer_.resize(kBufferBytes);
    } catch (const std::bad_alloc&) {
        Fail(FileError::Create, ENOMEM);
        return failure_;
    }
    // Hidden, beside the target so that the rename stays within one file system.
    const std::string prefix = folder + "/." + name.substr(0, kTempBaseBytes) + ".";
    int error = EEXIST;
    for (int attempt = 0; attempt < kTempAttempts && error == EEXIST; ++attempt) {
        std::string candidate = prefix + RandomSuffix();
        // 0644 less the umask, as the kernel applies it to every new file.
        fd_ = ops_.Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            tempPath_ = std::move(candidate);
            used_ = 0;
            return {};
        }
        error = errno;
    }
    Fail(FileError::Create, error);
    return failure_;
}

bool SafeFileWriter::Fail(FileError error, int systemError) {
    if (failure_.ok()) failure_ = SystemFailure(error, systemError);
    Abandon();
    return false;
}

void SafeFileWriter::Abandon() {
    if (fd_ >= 0) ops_.Close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    used_ = 0;
}

bool SafeFileWriter::Flush() {
    const char* p = buffer_.data();
    std::size_t left = used_;
    while (left > 0) {
        const ssize_t n = ops_.Write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A short write is retried for the rest, which then reports the reason (ENOSPC).
        if (n < 0) return Fail(IsNoSpace(errno) ? FileError::NoSpace : FileError::Write, errno);
        if (n == 0) return Fail(FileError::Write, EIO);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    used_ = 0;
    return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        if (failure_.ok()) failure_ = SystemFailure(FileError::Write, EBADF);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t n = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
        p += n;
        size -= n;
        if (used_ == buffer_.size() && !Flush()) return false;
    }
    return true;
}

FileResult SafeFileWriter::Commit() {
    if (fd_ < 0) {
        if (failure_.ok()) failure_ = SystemFailure(FileError::Write, EBADF);
        return failure_;
    }
    if (!Flush()) return failure_;
    if (ops_.Fsync(fd_) != 0) {
        Fail(IsNoSpace(errno) ? FileError::NoSpace : FileError::Sync, errno);
        return failure_;
    }
    const int fd = std::exchange(fd_, -1);
    if (ops_.Close(fd) != 0) {
        Fail(IsNoSpace(errno) ? FileError::NoSpace : FileError::Write, errno);
        return failure_;
    }
    if (ops_.Rename(tempPath_.c_str(), path_.c_str()) != 0) {
        Fail(FileError::Rename, errno);
        return failure_;
    }
    tempPath_.clear();
    // The rename itself lasts only once the folder is synced. A folder that cannot be opened
    // for reading, or a file system that cannot sync folders, leaves nothing more to do.
    const int folder =
        ops_.Open(SplitPath(path_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return {};
    FileResult result;
    if (ops_.Fsync(folder) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        result = SystemFailure(FileError::SyncFolder, errno);
    ops_.Close(folder);
    return result;
}

bool MemorySource::Read(void* data, std::size_t size, std::size_t& got) {
    got = std::min(size, size_ - at_);
    if (got > 0) std::memcpy(data, data_ + at_, got);
    at_ += got;
    return true;
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

FileResult FileSource::Open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below anyway.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return SystemFailure(FileError::Open, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return SystemFailure(FileError::Open, errno);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return SystemFailure(FileError::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : 0);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    return {};
}

bool FileSource::Read(void* data, std::size_t size, std::size_t& got) {
    got = 0;
    if (fd_ < 0) {
        failure_ = SystemFailure(FileError::Read, EBADF);
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure_ = SystemFailure(FileError::Read, errno);
            return false;
        }
        got = static_cast<std::size_t>(n);
        return true;
    }
}

bool ReadFully(ByteSource& in, void* data, std::size_t size, std::size_t& got) {
    got = 0;
    auto* p = static_cast<std::uint8_t*>(data);
    while (got < size) {
        std::size_t n = 0;
        if (!in.Read(p + got, size - got, n)) return false;
        if (n == 0) return true;
        got += n;
    }
    return true;
}

const char* FileErrorName(FileError error) {
    switch (error) {
#define TAVREL_NAME(e) \
    case FileError::e: \
        return #e;
        TAVREL_NAME(None)
        TAVREL_NAME(Cancelled)
        TAVREL_NAME(Create)
        TAVREL_NAME(Write)
        TAVREL_NAME(NoSpace)
        TAVREL_NAME(Sync)
        TAVREL_NAME(Rename)
        TAVREL_NAME(SyncFolder)
        TAVREL_NAME(Open)
        TAVREL_NAME(Read)
        TAVREL_NAME(NotAFile)
        TAVREL_NAME(Empty)
        TAVREL_NAME(BadMagic)
        TAVREL_NAME(NewerVersion)
        TAVREL_NAME(BadHeader)
        TAVREL_NAME(HeaderChecksum)
        TAVREL_NAME(Truncated)
        TAVREL_NAME(BadChunk)
        TAVREL_NAME(ChunkChecksum)
        TAVREL_NAME(TrailingData)
        TAVREL_NAME(UnsupportedEncoding)
        TAVREL_NAME(ChunkRejected)
        TAVREL_NAME(Inconsistent)
        TAVREL_NAME(TooLarge)
        TAVREL_NAME(NotShowFile)
        TAVREL_NAME(BadFrameLine)
        TAVREL_NAME(BadUniverse)
        TAVREL_NAME(BadLevel)
        TAVREL_NAME(TooManyLevels)
        TAVREL_NAME(BadDelay)
        TAVREL_NAME(TimeTooLong)
        TAVREL_NAME(LineTooLong)
        TAVREL_NAME(DataAfterEnd)
        TAVREL_NAME(RecordRejected)
#undef TAVREL_NAME
    }
    return "?";
}

}  // namespace tavrel
