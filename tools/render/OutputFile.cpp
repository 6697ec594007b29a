// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace kronvald::render
{
namespace
{
// The named temporary output, removed should the render be ended by a signal. The handler may only
// use what is safe in a signal handler: the path is a plain array, written before it is installed.
char pendingPath[4096];

extern "C" void removePendingOutput (int signal);
extern "C" void removePendingOutput (int signal)
{
#if JUCE_WINDOWS
    std::remove (pendingPath);
#else
    ::unlink (pendingPath);
#endif
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

/** Removes a named temporary file on the signals that end a process and can be caught. A signal
    the caller chose to ignore (nohup, trap '' INT) stays ignored. */
class RemovedOnInterrupt
{
public:
    explicit RemovedOnInterrupt (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        if (path.size() >= sizeof (pendingPath))
            return;
        std::memcpy (pendingPath, path.c_str(), path.size() + 1);
        for (size_t i = 0; i < std::size (signals); ++i)
            installed[i] = catchUnlessIgnored (signals[i], previous[i]);
    }

    ~RemovedOnInterrupt()
    {
        for (size_t i = 0; i < std::size (signals); ++i)
            if (installed[i])
                restore (signals[i], previous[i]);
    }

    RemovedOnInterrupt (const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator= (const RemovedOnInterrupt&) = delete;

private:
#if JUCE_WINDOWS
    static constexpr int signals[] = { SIGINT, SIGTERM, SIGBREAK };
    using Saved = void (*) (int);

    static bool catchUnlessIgnored (int signal, Saved& saved)
    {
        saved = std::signal (signal, removePendingOutput);
        if (saved != SIG_IGN)
            return true;
        std::signal (signal, SIG_IGN);
        return false;
    }

    static void restore (int signal, Saved saved) { std::signal (signal, saved); }
#else
    // Every signal whose default ends the process, bar those that report a fault of our own.
    static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXFSZ, SIGXCPU };
    using Saved = struct sigaction;

    static bool catchUnlessIgnored (int signal, Saved& saved)
    {
        if (::sigaction (signal, nullptr, &saved) != 0 || saved.sa_handler == SIG_IGN)
            return false;
        struct sigaction handler
        {
        };
        handler.sa_handler = removePendingOutput;
        sigemptyset (&handler.sa_mask);
        return ::sigaction (signal, &handler, nullptr) == 0;
    }

    static void restore (int signal, const Saved& saved) { ::sigaction (signal, &saved, nullptr); }
#endif
    Saved previous[std::size (signals)] {};
    bool installed[std::size (signals)] {};
};

//==============================================================================
// Positions past 2 GB, which long does not hold on Windows.
bool seek (std::FILE* handle, juce::int64 position, int whence)
{
#if JUCE_WINDOWS
    return _fseeki64 (handle, position, whence) == 0;
#else
    return ::fseeko (handle, static_cast<off_t> (position), whence) == 0;
#endif
}

juce::int64 tell (std::FILE* handle)
{
#if JUCE_WINDOWS
    return _ftelli64 (handle);
#else
    return static_cast<juce::int64> (::ftello (handle));
#endif
}

/** A file stream that keeps every failure until it is closed. The framework's file stream drops
    the failure of a write made while it flushes, which is how a full disk shows itself. */
class CheckedFileStream final : public juce::OutputStream
{
public:
    explicit CheckedFileStream (std::FILE* h) :
        handle (h)
    {
    }
    ~CheckedFileStream() override { close(); }

    bool openedOk() const { return handle != nullptr; }

    bool write (const void* data, size_t size) override
    {
        ok = ok && handle != nullptr && std::fwrite (data, 1, size, handle) == size;
        if (ok)
            position += static_cast<juce::int64> (size);
        return ok;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        ok = ok && handle != nullptr && seek (handle, newPosition, SEEK_SET);
        if (ok)
            position = newPosition;
        return ok;
    }

    juce::int64 getPosition() override { return position; }
    void flush() override { ok = ok && handle != nullptr && std::fflush (handle) == 0; }

    /** Flushes and, for a regular file, waits until the data is on the disk: it must be before the
        file is renamed over an old one. False if anything written may be missing. */
    bool sync()
    {
        flush();
#if ! JUCE_WINDOWS
        struct stat info
        {
        };
        if (ok && ::fstat (::fileno (handle), &info) == 0 && S_ISREG (info.st_mode))
            ok = ::fsync (::fileno (handle)) == 0;
#endif
        return ok;
    }

    /** Copies everything written so far into @p out. */
    bool copyTo (CheckedFileStream& out)
    {
        flush();
        // The length is where the file ends, not where the last write was (a header written last).
        if (! ok || ! seek (handle, 0, SEEK_END))
            return false;
        const auto length = tell (handle);
        if (length < 0 || ! seek (handle, 0, SEEK_SET))
            return false;
        char chunk[65536];
        juce::int64 copied = 0;
        for (size_t got; (got = std::fread (chunk, 1, sizeof (chunk), handle)) > 0;)
            if (out.write (chunk, got))
                copied += static_cast<juce::int64> (got);
        return std::ferror (handle) == 0 && copied == length && out.sync();
    }

    /** False if anything written may be missing from the file. */
    bool close()
    {
        if (handle == nullptr)
            return ok;
        flush();
        ok = std::fclose (handle) == 0 && ok;
        handle = nullptr;
        return ok;
    }

#if ! JUCE_WINDOWS
    int descriptor() const { return handle != nullptr ? ::fileno (handle) : -1; }
#endif

private:
    std::FILE* handle = nullptr;
    juce::int64 position = 0;
    bool ok = true;
};

std::FILE* openForWriting (const juce::File& file, const char* mode)
{
    return std::fopen (file.getFullPathName().toRawUTF8(), mode);
}

#if JUCE_LINUX && defined(O_TMPFILE)
 #define KRONVALD_UNNAMED_FILES 1
/** A file in @p folder with no name, which the system removes when it is closed, however the
    process ends; null where the folder's file system has none. */
std::FILE* openUnnamed (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    auto* handle = ::fdopen (fd, "w+b");
    if (handle == nullptr)
        ::close (fd);
    return handle;
}

/** Gives an unnamed file the name @p path, which must not exist. */
bool linkUnnamed (int fd, const juce::File& path)
{
    char self[64];
    std::snprintf (self, sizeof (self), "/proc/self/fd/%d", fd);
    const auto* name = path.getFullPathName().toRawUTF8();
    return ::linkat (AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0
        || ::linkat (fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0; // without /proc, where allowed
}
#else
 #define KRONVALD_UNNAMED_FILES 0
#endif
} // namespace

//==============================================================================
struct OutputFile::Pending
{
    juce::File file; // a symbolic link's target, not the link
    bool inPlace = false;
    int mode = -1; // the permissions of the file being replaced, if there is one

    // In this order, so that the stream is closed and a named file removed before the signals
    // that would remove it are given back.
    std::unique_ptr<RemovedOnInterrupt> removedOnInterrupt;
    std::unique_ptr<juce::TemporaryFile> named; // where no unnamed file can be made
    std::unique_ptr<CheckedFileStream> stream;

    juce::String resolve (const juce::File& wanted, const juce::String& extension)
    {
        const auto path = wanted.getFullPathName();
        if (! wanted.getParentDirectory().isDirectory())
            return "no such folder: " + wanted.getParentDirectory().getFullPathName();
        if (wanted.isDirectory())
            return "the output is a folder: " + path;
        file = wanted;
#if JUCE_WINDOWS
        if (wanted.existsAsFile() && ! wanted.hasWriteAccess())
            return "the output is read-only: " + path;
#else
        struct stat link
        {
        }, info {};
        const bool isLink = ::lstat (path.toRawUTF8(), &link) == 0 && S_ISLNK (link.st_mode);
        const bool exists = ::stat (path.toRawUTF8(), &info) == 0;
        if (isLink && ! exists)
            return "the output is a symbolic link to nothing: " + path;
        inPlace = writesInPlace (wanted);
        if (inPlace)
            return {};
        if (exists)
        {
            // Write permission is what the user set, even for root, who could write anyway.
            if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access (path.toRawUTF8(), W_OK) != 0)
                return "the output is read-only: " + path;
            mode = static_cast<int> (info.st_mode & 07777);
        }
        if (isLink)
        {
            char* real = ::realpath (path.toRawUTF8(), nullptr);
            if (real == nullptr)
                return "cannot follow the symbolic link " + path;
            file = juce::File (juce::String::fromUTF8 (real));
            std::free (real);
        }
#endif
        // The name of the file that will hold the output: a link's target, as /dev/stdout's is.
        if (! file.hasFileExtension (extension))
            return "the output's name must end in ." + extension + ": " + file.getFullPathName();
        return {};
    }

    /** Where the file is written first: beside the target, or for a FIFO or device (whose folder is
        no place for it) in the system's temporary folder. */
    juce::File temporaryFolder() const
    {
        return inPlace ? juce::File::getSpecialLocation (juce::File::tempDirectory) : file.getParentDirectory();
    }

    bool openTemporary()
    {
#if KRONVALD_UNNAMED_FILES
        if (auto* handle = openUnnamed (temporaryFolder()))
        {
            stream = std::make_unique<CheckedFileStream> (handle);
            return true;
        }
#endif
        named = inPlace ? std::make_unique<juce::TemporaryFile> (file.getFileExtension())
                        : std::make_unique<juce::TemporaryFile> (file, juce::TemporaryFile::useHiddenFile);
        removedOnInterrupt = std::make_unique<RemovedOnInterrupt> (named->getFile());
        stream = std::make_unique<CheckedFileStream> (openForWriting (named->getFile(), "w+b"));
        return stream->openedOk();
    }

    bool renameOver()
    {
        if (named != nullptr)
        {
#if ! JUCE_WINDOWS
            if (mode >= 0)
                ::chmod (named->getFile().getFullPathName().toRawUTF8(), static_cast<mode_t> (mode));
#endif
            return stream->close() && named->overwriteTargetFileWithTemporary();
        }
#if KRONVALD_UNNAMED_FILES
        const int fd = stream->descriptor();
        if (mode >= 0 && ::fchmod (fd, static_cast<mode_t> (mode)) != 0)
            return false;
        // A file cannot be linked over another: it takes a name of its own for as long as the
        // rename takes, removed should a signal that can be caught end the run in between.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const auto name = file.getSiblingFile ("." + file.getFileNameWithoutExtension() + "_temp"
                                                   + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
                                  .withFileExtension (file.getFileExtension());
            const RemovedOnInterrupt removed (name);
            if (! linkUnnamed (fd, name))
            {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            if (std::rename (name.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
            {
                ::unlink (name.getFullPathName().toRawUTF8());
                return false;
            }
            return stream->close();
        }
#endif
        return false;
    }
};

bool OutputFile::writesInPlace (const juce::File& target)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (target);
    return false;
#else
    struct stat info
    {
    };
    return ::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
#endif
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

juce::String OutputFile::open (const juce::File& path, const juce::String& extension)
{
    requested = path;
    auto p = std::make_unique<Pending>();
    if (const auto why = p->resolve (path, extension); why.isNotEmpty())
        return why;
    if (! p->openTemporary())
        return "cannot write in " + p->temporaryFolder().getFullPathName();
    pending = std::move (p);
    return {};
}

juce::OutputStream& OutputFile::stream()
{
    jassert (pending != nullptr);
    return *pending->stream;
}

juce::String OutputFile::commit()
{
    if (pending == nullptr)
        return "nothing to write: " + requested.getFullPathName();
    const auto failed = "writing failed: " + requested.getFullPathName();
    auto& p = *pending;
    if (p.inPlace)
    {
        CheckedFileStream out (openForWriting (p.file, "wb"));
        const bool copied = out.openedOk() && p.stream->copyTo (out);
        return out.close() && copied ? juce::String() : failed;
    }
    if (! p.stream->sync())
        return failed;
    return p.renameOver() ? juce::String() : "cannot replace " + p.file.getFullPathName();
}
} // namespace kronvald::render
