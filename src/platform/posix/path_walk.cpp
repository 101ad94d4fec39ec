#include "platform/posix/path_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/param.h>)
#include <sys/param.h>  // MAXSYMLINKS, where the system has it.
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/ascii_case.h"
#include "platform/posix/link_text.h"
#include "platform/posix/listed_name.h"

namespace rozori {
namespace {

// As many links as the system follows in one path before it gives up with
// ELOOP. Linux's C library names no limit (its MAXSYMLINKS of 20 is not the
// kernel's 40); the BSDs and macOS name theirs MAXSYMLINKS; POSIX's least
// is 8.
#if defined(SYMLOOP_MAX)
constexpr int linkLimit = SYMLOOP_MAX;
#elif defined(__linux__)
constexpr int linkLimit = 40;
#elif defined(MAXSYMLINKS)
constexpr int linkLimit = MAXSYMLINKS;
#else
constexpr int linkLimit = _POSIX_SYMLOOP_MAX;
#endif

// Directories on the way are opened only to search them, which needs no
// permission to read them: O_PATH on Linux (and FreeBSD), POSIX's O_SEARCH
// where the system has it; elsewhere a directory that may be searched but
// not read stops the walk.
#if defined(O_PATH)
constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int directoryFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Who a file or directory is.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// Where the kernel went through a link whose text cannot be trusted: the
// directory it reached, held open, and who that is.
struct KernelsWay {
    std::shared_ptr<FileDescriptor> directory;
    Identity reached;
};

// One name still to be walked: as typed, and so found in any case, or from
// a link's text, and so only as spelled. Or, once a link's text is walked,
// where the kernel said the link leads.
struct PendingName {
    std::string name;
    bool typed = false;
    bool lastTyped = false;  // The path's own last name, whose directory is the folder.
    std::optional<KernelsWay> arrival;
};

// The names of `text` between the separators, in order, put in front of
// the names still to be walked; how many.
std::size_t pushNames(std::deque<PendingName>& pending, std::string_view text,
                      std::string_view separators, bool typed) {
    std::deque<PendingName> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        end = end == std::string_view::npos ? text.size() : end;
        if (end > start) {
            names.push_back({std::string(text.substr(start, end - start)), typed, false, {}});
        }
        start = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
    return names.size();
}

bool isDotName(std::string_view name) {
    return name == "." || name == "..";
}

// Where the walk stands: the directory it holds open, and who that directory
// is, once asked.
class WalkPlace {
  public:
    explicit WalkPlace(FileDescriptor start) : directory_(std::move(start)) {}

    [[nodiscard]] int descriptor() const { return directory_.get(); }
    [[nodiscard]] bool isOpen() const { return directory_.isOpen(); }

    // Moves on to `next`, which is known to be `status` where given.
    void moveTo(FileDescriptor next, const struct stat* status = nullptr) {
        directory_ = std::move(next);
        known_ = status != nullptr;
        if (known_) {
            device_ = status->st_dev;
            inode_ = status->st_ino;
        }
    }

    // The entry of `name` in this directory, for the route; false where the
    // directory cannot be asked who it is.
    bool entryFor(const std::string& name, ino_t inode, DirectoryEntry& entry) {
        if (!known_) {
            struct stat status {};
            if (retryingInterrupts([&] { return ::fstat(directory_.get(), &status); }) != 0) {
                return false;
            }
            device_ = status.st_dev;
            inode_ = status.st_ino;
            known_ = true;
        }
        entry = {device_, inode_, inode, name};
        return true;
    }

    // Who the directory is; false where it cannot be asked.
    bool identity(Identity& who) {
        DirectoryEntry entry;
        if (!entryFor({}, 0, entry)) {
            return false;
        }
        who = {entry.device, entry.directory};
        return true;
    }

    // A descriptor of its own for the same directory.
    [[nodiscard]] FileDescriptor duplicate() const {
        return FileDescriptor(
            retryingInterrupts([&] { return ::fcntl(directory_.get(), F_DUPFD_CLOEXEC, 0); }));
    }

    [[nodiscard]] FileDescriptor release() { return std::move(directory_); }

  private:
    FileDescriptor directory_;
    bool known_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// The walk along one path, one name a step.
class PathWalk {
  public:
    PathWalk(std::string_view dosPath, int flags, std::string_view routeEnding)
        : flags_(flags), routeEnding_(routeEnding) {
        pushNames(pending_, dosPath, "/\\", true);
        if (!pending_.empty()) {
            pending_.back().lastTyped = true;
        }
        const bool absolute = !dosPath.empty() && (dosPath[0] == '/' || dosPath[0] == '\\');
        place_.moveTo(openDirectoryToSearch(AT_FDCWD, absolute ? "/" : "."));
    }

    WalkedFile run() {
        while (!pending_.empty() && walk_.error == 0 && !walk_.file.isOpen()) {
            if (!place_.isOpen()) {
                return failed(errno);
            }
            PendingName next = std::move(pending_.front());
            pending_.pop_front();
            step(next);
        }
        if (!walk_.file.isOpen() && walk_.error == 0) {
            // The path ends in a directory, which is no file to read.
            return failed(EISDIR);
        }
        return std::move(walk_);
    }

  private:
    WalkedFile failed(int error) {
        walk_.file = FileDescriptor(-1);
        walk_.error = error;
        return std::move(walk_);
    }

    void fail(int error) {
        walk_.error = error;
        walk_.file = FileDescriptor(-1);
    }

    void step(const PendingName& next) {
        if (next.arrival) {
            arrive(*next.arrival);
            return;
        }
        const bool last = pending_.empty();
        if (isDotName(next.name)) {
            if (last) {
                fail(EISDIR);
                return;
            }
            place_.moveTo(openDirectoryToSearch(place_.descriptor(), next.name.c_str()));
            return;
        }
        if (last) {
            openFile(next);
        } else {
            enterDirectory(next);
        }
    }

    // Into the directory that `next` names, or on along the link it is.
    void enterDirectory(const PendingName& next) {
        std::string name = next.name;
        FileDescriptor directory =
            openDirectoryToSearch(place_.descriptor(), name.c_str(), O_NOFOLLOW);
        if (!directory.isOpen() && errno == ENOENT && next.typed) {
            if (!spellAsListed(name)) {
                return;
            }
            directory = openDirectoryToSearch(place_.descriptor(), name.c_str(), O_NOFOLLOW);
        }
        if (!directory.isOpen()) {
            // A link (or no directory at all) cannot be opened so.
            if (errno == ENOTDIR || errno == ELOOP) {
                followIfLink(next, name);
            } else {
                fail(errno);
            }
            return;
        }
        // Who the directory is, only where the route needs it.
        struct stat status {};
        const bool onRoute = namesRoute(name);
        if (onRoute && retryingInterrupts([&] { return ::fstat(directory.get(), &status); }) != 0) {
            fail(errno);
            return;
        }
        if (!noteOnRoute(next, name, status.st_ino)) {
            return;
        }
        place_.moveTo(std::move(directory), onRoute ? &status : nullptr);
    }

    // The path's last name: the file itself, or a link that leads on.
    void openFile(const PendingName& next) {
        std::string name = next.name;
        FileDescriptor file = openHere(name);
        if (!file.isOpen() && errno == ENOENT && next.typed) {
            if (!spellAsListed(name)) {
                return;
            }
            file = openHere(name);
        }
        if (!file.isOpen()) {
            if (errno == ELOOP) {
                followIfLink(next, name);
            } else {
                fail(errno);
            }
            return;
        }
        if (retryingInterrupts([&] { return ::fstat(file.get(), &walk_.status); }) != 0) {
            fail(errno);
            return;
        }
        if (!noteOnRoute(next, name, walk_.status.st_ino)) {
            return;
        }
        // A link's text that led elsewhere than the kernel goes: no file.
        if (kernelsFile_ && *kernelsFile_ != identityOf(walk_.status)) {
            fail(ENOENT);
            return;
        }
        if (next.lastTyped) {
            walk_.folder = place_.release();
        }
        walk_.file = std::move(file);
    }

    // Where the text of a link on the way led, against where the kernel went:
    // anywhere else, and the walk fails closed. The same directory, and the
    // walk goes on from the kernel's way into it, among the mounts the kernel
    // saw there (another process's, through its root in /proc).
    void arrive(const KernelsWay& kernels) {
        Identity here;
        if (!place_.identity(here)) {
            fail(errno);
            return;
        }
        if (here != kernels.reached) {
            fail(ENOENT);
            return;
        }
        struct stat status {};
        status.st_dev = kernels.reached.device;
        status.st_ino = kernels.reached.inode;
        place_.moveTo(std::move(*kernels.directory), &status);
    }

    // Where the kernel goes through the link `name`: to a directory on the
    // way, or to the file at the end; false, with the walk failed, where it
    // goes nowhere.
    bool askTheKernel(const std::string& name, bool toTheFile, KernelsWay& way) {
        FileDescriptor reached =
            toTheFile ? FileDescriptor(retryingInterrupts(
                            [&] { return ::openat(place_.descriptor(), name.c_str(), flags_); }))
                      : openDirectoryToSearch(place_.descriptor(), name.c_str());
        struct stat status {};
        if (!reached.isOpen() ||
            retryingInterrupts([&] { return ::fstat(reached.get(), &status); }) != 0) {
            fail(errno);
            return false;
        }
        way.reached = identityOf(status);
        if (!toTheFile) {
            way.directory = std::make_shared<FileDescriptor>(std::move(reached));
        }
        return true;
    }

    [[nodiscard]] FileDescriptor openHere(const std::string& name) const {
        return FileDescriptor(retryingInterrupts(
            [&] { return ::openat(place_.descriptor(), name.c_str(), flags_ | O_NOFOLLOW); }));
    }

    // Where `name` is not spelled so, the listing's spelling; false, with the
    // walk failed, where there is none.
    bool spellAsListed(std::string& name) {
        const ListedName listed =
            findInListing(place_.descriptor(), ListThrough::OwnDescriptor, name);
        if (!listed.name) {
            fail(listed.error != 0 ? listed.error : ENOENT);
            return false;
        }
        name = *listed.name;
        return true;
    }

    // `name` could not be opened as what it had to be: a link is followed,
    // anything else ends the walk with `error`.
    void followIfLink(const PendingName& next, const std::string& name) {
        const int error = errno;
        struct stat entry {};
        if (retryingInterrupts([&] {
                return ::fstatat(place_.descriptor(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW);
            }) != 0) {
            fail(errno);
            return;
        }
        if (!S_ISLNK(entry.st_mode)) {
            fail(error);
            return;
        }
        if (++links_ > linkLimit) {
            fail(ELOOP);
            return;
        }
        if (!noteOnRoute(next, name, entry.st_ino)) {
            return;
        }
        if (next.lastTyped) {
            walk_.folder = place_.duplicate();
            if (!walk_.folder.isOpen()) {
                fail(errno);
                return;
            }
        }
        const LinkText linkText = linkTextIn(place_.descriptor());
        if (linkText == LinkText::Misleads) {
            throughTheKernel(name);
        } else {
            followText(name, linkText == LinkText::Unknown);
        }
    }

    // Walks on along the text of the link `name`; `checked`: where the text
    // leads is checked against where the kernel goes.
    void followText(const std::string& name, bool checked) {
        const bool toTheFile = pending_.empty();
        KernelsWay kernels;
        if (checked && !askTheKernel(name, toTheFile, kernels)) {
            return;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = retryingInterrupts([&] {
            return ::readlinkat(place_.descriptor(), name.c_str(), target.data(), target.size());
        });
        if (length < 0) {
            fail(errno);
            return;
        }
        if (length == 0 || static_cast<std::size_t>(length) == target.size()) {
            fail(length == 0 ? ENOENT : ENAMETOOLONG);
            return;
        }
        const std::string_view text(target.data(), static_cast<std::size_t>(length));
        const std::size_t names = pushNames(pending_, text, "/", false);
        if (checked && toTheFile) {
            kernelsFile_ = kernelsFile_.value_or(kernels.reached);
        } else if (checked) {
            PendingName arrival;
            arrival.arrival = kernels;
            pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(names),
                            std::move(arrival));
        }
        if (text.front() == '/') {
            place_.moveTo(openDirectoryToSearch(AT_FDCWD, "/"));
        }
        // A link to "/" at the end of the path leads to a directory.
        if (toTheFile && names == 0) {
            fail(EISDIR);
        }
    }

    // A link whose text says nothing of where it leads: the kernel follows
    // it, to the file or on to the directory.
    void throughTheKernel(const std::string& name) {
        if (!pending_.empty()) {
            place_.moveTo(openDirectoryToSearch(place_.descriptor(), name.c_str()));
            if (!place_.isOpen()) {
                fail(errno);
            }
            return;
        }
        FileDescriptor file(retryingInterrupts(
            [&] { return ::openat(place_.descriptor(), name.c_str(), flags_); }));
        if (!file.isOpen() ||
            retryingInterrupts([&] { return ::fstat(file.get(), &walk_.status); }) != 0) {
            fail(errno);
            return;
        }
        walk_.file = std::move(file);
    }

    [[nodiscard]] bool namesRoute(std::string_view name) const {
        return name.size() >= routeEnding_.size() &&
               sameIgnoringAsciiCase(name.substr(name.size() - routeEnding_.size()), routeEnding_);
    }

    // Puts `name` (the directory's entry `inode`) on the route where it ends
    // as a copy's name does; the path's last name as typed is the data
    // file's name too.
    bool noteOnRoute(const PendingName& next, const std::string& name, ino_t inode) {
        if (next.lastTyped) {
            walk_.name = name;
        }
        if (!namesRoute(name)) {
            return true;
        }
        DirectoryEntry entry;
        if (!place_.entryFor(name, inode, entry)) {
            fail(errno);
            return false;
        }
        walk_.route.push_back(std::move(entry));
        return true;
    }

    int flags_;
    std::string_view routeEnding_;
    // Where the kernel said a link at the path's end leads, where its text
    // cannot be trusted to.
    std::optional<Identity> kernelsFile_;
    std::deque<PendingName> pending_;
    WalkPlace place_{FileDescriptor(-1)};
    WalkedFile walk_;
    int links_ = 0;
};

}  // namespace

FileDescriptor openDirectoryToSearch(int at, const char* name, int extraFlags) {
    return FileDescriptor(
        retryingInterrupts([&] { return ::openat(at, name, directoryFlags | extraFlags); }));
}

WalkedFile openAlongDosPath(std::string_view dosPath, int flags, std::string_view routeEnding) {
    return PathWalk(dosPath, flags, routeEnding).run();
}

}  // namespace rozori
