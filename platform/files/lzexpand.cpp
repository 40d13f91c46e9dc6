// The LZ expansion functions over libmspack's SZDD decompressor and plain POSIX files.
#include "lzexpand.h"

#include "foldersync.h"

#include <mspack.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A source counts as compressed only when its first eight bytes all match these; a shorter file,
// or one with any byte different, is copied as it stands.
constexpr unsigned char Signature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
// The signature fills bytes 0 to 7, the mode letter is byte 8 and the expanded length is bytes 10
// to 13.
constexpr int HeaderSize = 14;
constexpr char ModeA = 'A';

// What a handle stands for, source or destination. The table and a running copy share it, so the
// descriptor closes only when the last of them lets go.
struct LzFile
{
    int fd = -1;
    bool output = false;
    // Input
    bool compressed = false;
    // Set for a source only, from its low nine mode bits; CopyLZFile passes them on to the
    // destination.
    mode_t permissions = 0644;
    // Output: written under `temporary`, renamed to `path` once complete.
    std::string path;
    std::string temporary;
    // Once `failed` or `committed` is set, CopyLZFile takes no further copy into this file.
    // LZClose removes the temporary of a failed one and leaves a committed one alone.
    bool failed = false;
    bool committed = false;
    // Why the copy into it failed, for the user.
    std::string reason;

    ~LzFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Guards the table and `nextHandle`, not the files themselves: copies run outside it, so a long
// one does not hold up other handles.
std::mutex tableLock;
std::map<int, std::shared_ptr<LzFile>> table;
int nextHandle = 0;

int addHandle(std::shared_ptr<LzFile> file)
{
    std::lock_guard lock(tableLock);
    const int handle = nextHandle;
    // Wraps to 0 instead of overflowing, because a negative handle would read as an LZERROR_ code.
    nextHandle = nextHandle == 0x7fffffff ? 0 : nextHandle + 1;
    table[handle] = std::move(file);
    return handle;
}

// Returns a shared pointer, so the file outlives the lock even if LZClose drops it from the table
// meanwhile.
std::shared_ptr<LzFile> findHandle(int handle)
{
    std::lock_guard lock(tableLock);
    const auto found = table.find(handle);
    return found == table.end() ? nullptr : found->second;
}

// Reads exactly `size` bytes at `offset` unless the file ends first; -1 on a read error.
ssize_t readAt(int fd, unsigned char *buffer, size_t size, off_t offset)
{
    size_t done = 0;
    // pread may give less than asked, so the loop goes on until the end of the file: a 10-byte
    // file asked for 14 returns 10, and callers compare the count. The descriptor's own position
    // does not move.
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

std::string systemReason(int error)
{
    return std::strerror(error);
}

// False with errno set when the bytes could not all be written.
bool writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    // A write may take only part: if 60 of 100 bytes go, the next turn offers the other 40.
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // a write that takes nothing has run out of room
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Read errors are noted in `dest` as well, since the reason is asked for by the destination's
// handle.
long copyPlain(const LzFile &source, LzFile &dest)
{
    // An earlier copy from the same handle leaves the position at the end; without the rewind a
    // second copy would be empty.
    if (::lseek(source.fd, 0, SEEK_SET) < 0) {
        dest.reason = systemReason(errno);
        return LZERROR_READ;
    }
    std::vector<char> buffer(256 * 1024);
    long written = 0;
    for (;;) {
        const ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            dest.reason = systemReason(errno);
            return LZERROR_READ;
        }
        if (n == 0)
            return written;
        if (!writeAll(dest.fd, buffer.data(), size_t(n))) {
            dest.reason = systemReason(errno);
            return LZERROR_WRITE;
        }
        written += n;
    }
}

// libmspack opens files by name through this system: the two names stand for the handles'
// descriptors, which the library must neither open nor close.
const char InputName[] = "lz-input";
const char OutputName[] = "lz-output";

// libmspack hands the expanded bytes over one by one: they are gathered here and written in
// large pieces.
constexpr size_t OutputBufferSize = 256 * 1024;

// The state of one extraction. It derives from mspack_system so that expandOpen can cast the
// library's pointer back to it, and it must outlive the decompressor, which works through it.
struct ExpandSystem : mspack_system
{
    int inputFd = -1;
    int outputFd = -1;
    // Counts bytes taken into the buffer, not yet bytes written out, so it means something only
    // after a successful flush.
    long written = 0;
    std::vector<char> buffer;
    bool writeFailed = false;
    // The errno of a failed read or write, 0 while none failed.
    int readError = 0;
    int writeError = 0;

    bool flush()
    {
        // After one failed write nothing more is written, which keeps the first errno as the
        // reason. The buffer is emptied either way.
        if (!writeFailed && !buffer.empty() && !writeAll(outputFd, buffer.data(), buffer.size())) {
            writeFailed = true;
            writeError = errno;
        }
        buffer.clear();
        return !writeFailed;
    }
};

// The read and write callbacks get only the file, so it carries the way back to its system.
struct ExpandFile : mspack_file
{
    ExpandSystem *system = nullptr;
    int fd = -1;
    bool output = false;
};

mspack_file *expandOpen(mspack_system *self, const char *name, int mode)
{
    auto *system = static_cast<ExpandSystem *>(self);
    const bool output = std::strcmp(name, OutputName) == 0;
    if (!output && std::strcmp(name, InputName) != 0)
        return nullptr;
    // The input opens only for reading and the output only for writing; any other pairing is
    // refused with null.
    if (output != (mode == MSPACK_SYS_OPEN_WRITE))
        return nullptr;
    const int fd = output ? system->outputFd : system->inputFd;
    if (!output && ::lseek(fd, 0, SEEK_SET) < 0)
        return nullptr;
    auto *file = new ExpandFile;
    file->system = system;
    file->fd = fd;
    file->output = output;
    return file;
}

void expandClose(mspack_file *file)
{
    // Frees the object expandOpen made; the descriptor stays with its LzFile.
    delete static_cast<ExpandFile *>(file);
}

int expandRead(mspack_file *file, void *buffer, int bytes)
{
    auto *f = static_cast<ExpandFile *>(file);
    for (;;) {
        const ssize_t n = ::read(f->fd, buffer, size_t(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        // The library only learns that a read failed; the errno is kept here so that extractResult
        // can name the cause.
        if (n < 0)
            f->system->readError = errno;
        return int(n);
    }
}

int expandWrite(mspack_file *file, void *buffer, int bytes)
{
    ExpandSystem *system = static_cast<ExpandFile *>(file)->system;
    if (system->writeFailed)
        return -1;
    const char *bytesIn = static_cast<const char *>(buffer);
    system->buffer.insert(system->buffer.end(), bytesIn, bytesIn + bytes);
    // Written out once 262,144 bytes have gathered. A full disk therefore shows up at a later call
    // than the one that brought the bytes, or only at the last flush.
    if (system->buffer.size() >= OutputBufferSize && !system->flush())
        return -1;
    system->written += bytes;
    return bytes;
}

int expandSeek(mspack_file *file, off_t offset, int mode)
{
    const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                       : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                     : SEEK_END;
    // The library expects 0 for success, not the new position that lseek returns.
    return ::lseek(static_cast<ExpandFile *>(file)->fd, offset, whence) < 0 ? -1 : 0;
}

off_t expandTell(mspack_file *file)
{
    return ::lseek(static_cast<ExpandFile *>(file)->fd, 0, SEEK_CUR);
}

// Messages are dropped: failures reach the user through the error codes and `reason`.
void expandMessage(mspack_file *, const char *, ...) {}

void *expandAlloc(mspack_system *, size_t bytes)
{
    return std::malloc(bytes);
}

void expandFree(void *pointer)
{
    std::free(pointer);
}

// The source comes first here, the reverse of memcpy.
void expandCopy(void *source, void *dest, size_t bytes)
{
    std::memcpy(dest, source, bytes);
}

ExpandSystem expandSystem(int inputFd, int outputFd)
{
    ExpandSystem system;
    // libmspack's calls in the order its header declares them.
    static_cast<mspack_system &>(system) = {expandOpen, expandClose, expandRead,    expandWrite,
                                            expandSeek, expandTell,  expandMessage, expandAlloc,
                                            expandFree, expandCopy,  nullptr};
    system.inputFd = inputFd;
    system.outputFd = outputFd;
    // The buffer is flushed only after an insert reaches the limit, so the spare room lets that
    // last insert fit without moving the buffer.
    system.buffer.reserve(OutputBufferSize + 4096);
    return system;
}

// What an extraction that ended with `error` gives: the length written, or an LZ error with its
// reason in `reason`.
long extractResult(int error, ExpandSystem &system, long length, std::string &reason)
{
    switch (error) {
    case MSPACK_ERR_OK:
        // The last piece, below the flush limit, is still in memory here, so success is not known
        // before this flush.
        if (!system.flush()) {
            reason = systemReason(system.writeError);
            return LZERROR_WRITE;
        }
        // The decompressor stops quietly where a cut source ends, and goes on past the length
        // of a header that says too little.
        if (system.written == length)
            return system.written;
        // A header that says 1000 over data that yields 600 ends here, and the copy fails instead
        // of passing off a cut file as whole.
        reason = "It expands to " + std::to_string(system.written) +
                 " bytes, but its header says " + std::to_string(length) + ".";
        return LZERROR_READ;
    case MSPACK_ERR_WRITE:
        // EIO stands in when the library reports a write error but no write of ours recorded one.
        reason = systemReason(system.writeError ? system.writeError : EIO);
        return LZERROR_WRITE;
    case MSPACK_ERR_NOMEMORY:
        reason = systemReason(ENOMEM);
        return LZERROR_GLOBALLOC;
    default:
        reason = system.readError ? systemReason(system.readError)
                                  : std::string("Its compressed data cannot be read.");
        return LZERROR_READ;
    }
}

long expandSzdd(const LzFile &source, LzFile &dest)
{
    unsigned char header[HeaderSize];
    const ssize_t got = readAt(source.fd, header, sizeof header, 0);
    if (got != HeaderSize) {
        dest.reason = got < 0 ? systemReason(errno) : std::string("It ends inside its header.");
        return LZERROR_READ;
    }
    if (header[8] != ModeA) {
        dest.reason =
            "Its header names an unknown compression mode (" + std::to_string(header[8]) + ").";
        return LZERROR_UNKNOWNALG;
    }
    // Low byte first: 0x10, 0x27, 0, 0 gives 16 + 39 * 256 = 10000.
    const long length =
        long(header[10]) | long(header[11]) << 8 | long(header[12]) << 16 | long(header[13]) << 24;

    int selfTest = 0;
    // Checks that the library was built with the same width of off_t as this program, since the
    // seek and tell callbacks pass offsets.
    MSPACK_SYS_SELFTEST(selfTest);
    if (selfTest != MSPACK_ERR_OK)
        return LZERROR_GLOBLOCK;

    ExpandSystem system = expandSystem(source.fd, dest.fd);

    msszdd_decompressor *decompressor = mspack_create_szdd_decompressor(&system);
    if (!decompressor) {
        dest.reason = systemReason(ENOMEM);
        return LZERROR_GLOBALLOC;
    }
    long result = 0;
    msszddd_header *szdd = decompressor->open(decompressor, InputName);
    if (!szdd) {
        const int error = decompressor->last_error(decompressor);
        // An open that gave no header must not count as success: with a length of 0, MSPACK_ERR_OK
        // would pass as an empty file.
        result = extractResult(error == MSPACK_ERR_OK ? MSPACK_ERR_READ : error, system, length,
                               dest.reason);
    } else {
        result = extractResult(decompressor->extract(decompressor, szdd, OutputName), system,
                               length, dest.reason);
        // The header is released through the decompressor that opened it, so before that is
        // destroyed.
        decompressor->close(decompressor, szdd);
    }
    mspack_destroy_szdd_decompressor(decompressor);
    return result;
}

mode_t currentUmask()
{
    // The mask can be read only by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Gives the written file its name, once its bytes are on disk; false when it cannot.
bool commit(LzFile &dest, mode_t permissions)
{
    // The order matters: mkostemp creates the file 0600, so the mode is set first, then the bytes
    // are synced, and only then does the rename replace an old file. The first step to fail stops
    // the rest, leaving the old file in place.
    if (::fchmod(dest.fd, permissions) != 0 || ::fsync(dest.fd) != 0 ||
        ::rename(dest.temporary.c_str(), dest.path.c_str()) != 0) {
        dest.reason = systemReason(errno);
        dest.failed = true;
        return false;
    }
    // From here the temporary name is gone, so LZClose must neither commit nor unlink.
    dest.committed = true;
    // The rename lasts a power cut only once the folder is on disk too.
    syncFolderOf(dest.path.c_str());
    return true;
}

int openSource(const char *fileName, OFSTRUCT *reOpenBuf)
{
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    // Opening a folder read-only succeeds, so it has to be refused by its type.
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (reOpenBuf)
            reOpenBuf->nErrCode = fd < 0 ? errno : EISDIR;
        if (fd >= 0)
            ::close(fd);
        return LZERROR_BADINHANDLE;
    }
    auto file = std::make_shared<LzFile>();
    file->fd = fd;
    file->permissions = info.st_mode & 0777;
    unsigned char start[sizeof Signature];
    file->compressed = readAt(fd, start, sizeof start, 0) == ssize_t(sizeof start) &&
                       std::memcmp(start, Signature, sizeof Signature) == 0;
    return addHandle(std::move(file));
}

int createDest(const char *fileName, OFSTRUCT *reOpenBuf)
{
    const std::string path(fileName);
    struct stat info
    {
    };
    // A folder is refused now; otherwise the rename would fail only after the whole copy.
    if (path.empty() || path.back() == '/' ||
        (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        if (reOpenBuf)
            reOpenBuf->nErrCode = EISDIR;
        return LZERROR_BADOUTHANDLE;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // In the same folder, so that the rename stays within one file system: "/data/a.txt" is
    // written as "/data/.a.txt." plus six characters that mkostemp fills in, in this very string.
    std::string temporary = dir + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (reOpenBuf)
            reOpenBuf->nErrCode = errno;
        return LZERROR_BADOUTHANDLE;
    }
    auto file = std::make_shared<LzFile>();
    file->fd = fd;
    file->output = true;
    file->path = path;
    file->temporary = temporary;
    return addHandle(std::move(file));
}
} // namespace

int LZOpenFile(const char *fileName, OFSTRUCT *reOpenBuf, std::uint16_t style)
{
    if (!fileName)
        return LZERROR_BADVALUE;
    // The style is compared whole, not bit by bit: OF_CREATE with a further flag is a bad value.
    if (style == OF_READ)
        return openSource(fileName, reOpenBuf);
    if (style == OF_CREATE)
        return createDest(fileName, reOpenBuf);
    return LZERROR_BADVALUE;
}

long CopyLZFile(int source, int dest)
{
    const std::shared_ptr<LzFile> in = findHandle(source);
    if (!in || in->output)
        return LZERROR_BADINHANDLE;
    const std::shared_ptr<LzFile> out = findHandle(dest);
    if (!out || !out->output || out->committed || out->failed)
        return LZERROR_BADOUTHANDLE;

    // The result is a length or a negative code, so 0 is a successful copy of an empty source. On
    // success a source of mode 0444 gives a destination of 0644.
    long result = in->compressed ? expandSzdd(*in, *out) : copyPlain(*in, *out);
    if (result < 0)
        out->failed = true;
    else if (!commit(*out, in->permissions | S_IWUSR))
        result = LZERROR_WRITE;
    return result;
}

std::string lzFailureReason(int handle)
{
    const std::shared_ptr<LzFile> file = findHandle(handle);
    return file ? file->reason : std::string();
}

void LZClose(int handle)
{
    std::shared_ptr<LzFile> file;
    {
        std::lock_guard lock(tableLock);
        const auto found = table.find(handle);
        if (found == table.end())
            return;
        // Taken out of the table under the lock but finished after it, so a slow sync does not
        // block other handles and a second close finds nothing.
        file = std::move(found->second);
        table.erase(found);
    }
    // A failed copy loses its temporary; an untouched destination becomes an empty file, with mode
    // 0644 under a umask of 022, or is removed too if that commit fails.
    if (file->output && !file->committed) {
        // Created but never copied into: an empty file, as the name promised.
        if (file->failed || !commit(*file, 0666 & ~currentUmask()))
            ::unlink(file->temporary.c_str());
    }
}
