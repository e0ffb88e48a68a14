/*
 * Reads and edits INI-style settings files through calls that take C strings and caller-supplied
 * buffers. A call loads the whole file and hands its text to ProfileText for the lookup or edit;
 * no text is kept between calls, so a later read sees changes made to the file by others. String
 * results are cut to fit the buffer, and an edit is stored by replacing the file as a whole. The
 * variants without a file argument pass kDefaultProfileName and otherwise behave the same.
 */
#include "tw/platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tw/platform/Home.h"
#include "tw/platform/ProfileText.h"

namespace tw::platform {

namespace {

// The whole file; nullopt when it cannot be read (missing, a folder, no permission).
std::optional<std::string> ReadFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// write may take fewer bytes than offered, so the loop continues from done. A result of 0 counts
// as failure, since retrying it could loop forever.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces the file with text: a new file beside it, flushed, renamed over the old one.
bool ReplaceFile(std::string path, const std::string& text) {
    // Write through a symbolic link to the file it names.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // The rename puts a different file under the name, so the old permission bits must be carried
    // over; a new file gets 0644.
    mode_t mode = 0644;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // The temporary file shares the target's folder because rename cannot cross file systems. The
    // process id keeps two processes from writing to the same one.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    fchmod(fd, mode);  // not narrowed by the umask
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    // close stands first so that the descriptor is released even after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself durable. The new content is already in place, so
    // a failure here does not change the result.
    int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::string_view WithoutTrailingBlanks(const char* s) {
    std::string_view v = s ? s : "";
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// A value without one pair of enclosing quotes.
std::string_view Unquoted(std::string_view v) {
    // The length test keeps a lone quote from being taken as both ends of a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Needs size of at least 1, as size - 1 would wrap at 0. The result leaves out the NUL: with size
// 4, "hello" becomes "hel" and 3 is returned.
std::uint32_t CopyValue(std::string_view value, char* out, std::uint32_t size) {
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

// Writes each name with its NUL, then one more NUL to end the list, which the result does not
// count. With size 8, the names abc and defg give abc, NUL, de, NUL, NUL, and 6 is returned.
std::uint32_t CopyList(const std::vector<std::string>& names, char* out, std::uint32_t size) {
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    for (const std::string& name : names) {
        if (pos + name.size() + 1 > size - 1) {
            // Cut: as much as fits, then the two NULs that end a list.
            std::size_t room = pos < size - 2 ? size - 2 - pos : 0;
            std::memcpy(out + pos, name.data(), room);
            out[size - 2] = '\0';
            out[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(out + pos, name.data(), name.size());
        pos += name.size();
        out[pos++] = '\0';
    }
    out[pos] = '\0';
    // An empty list also ends in two NULs; size is at least 2 here, so the second one fits.
    if (pos == 0) out[1] = '\0';
    return static_cast<std::uint32_t>(pos);
}

// Stops at the first character that is not a digit of the base: "12abc" gives 12, "-0x10" gives
// -16, and text without digits gives 0.
std::int32_t ParseInt(std::string_view v) {
    std::size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    int base = 10;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::int64_t n = 0;
    for (; i < v.size(); ++i) {
        char c = v[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                           : -1;
        if (digit < 0) break;
        n = n * base + digit;
        // Holding n at 2147483648 prevents overflow on long input and still lets a negative value
        // reach INT32_MIN; a positive one is lowered to INT32_MAX below.
        if (n > std::int64_t(INT32_MAX) + 1) n = std::int64_t(INT32_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    return static_cast<std::int32_t>(n);
}

}  // namespace

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                      std::uint32_t size, const char* file) {
    if (!out || size == 0) return 0;
    // A file that cannot be read is treated as empty text, so a lookup falls through to def.
    std::optional<std::string> text = file ? ReadFile(ResolveHomeFile(file)) : std::nullopt;
    ProfileText profile(text ? *text : std::string());
    if (!section) return CopyList(profile.Sections(), out, size);
    if (!key) return CopyList(profile.Keys(section), out, size);
    if (std::optional<std::string> value = profile.Get(section, key)) return CopyValue(Unquoted(*value), out, size);
    return CopyValue(WithoutTrailingBlanks(def), out, size);
}

std::int32_t GetPrivateProfileInt(const char* section, const char* key, std::int32_t def, const char* file) {
    if (!section || !key || !file) return def;
    std::optional<std::string> text = ReadFile(ResolveHomeFile(file));
    if (!text) return def;
    std::optional<std::string> value = ProfileText(*text).Get(section, key);
    // A missing or empty value gives def, but a value that is present and not a number goes to
    // ParseInt and gives 0.
    if (!value || Unquoted(*value).empty()) return def;
    return ParseInt(Unquoted(*value));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !file) return false;
    const std::string path = ResolveHomeFile(file);
    if (path.empty()) return false;
    std::optional<std::string> text = ReadFile(path);
    if (!text) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) return false;  // there, but unreadable: never overwrite it
        text.emplace();
    }
    ProfileText profile(*text);
    bool changed;
    // A null key removes the whole section, whatever value holds; a null value removes just the
    // key.
    if (!key) {
        changed = profile.RemoveSection(section);
    } else if (!value) {
        changed = profile.RemoveKey(section, key);
    } else {
        if (!profile.Set(section, key, value)) return false;
        changed = true;
    }
    // A removal that changed nothing succeeds without touching the file, so it does not create a
    // missing one.
    return !changed || ReplaceFile(path, profile.Text());
}

std::uint32_t GetProfileString(const char* section, const char* key, const char* def, char* out, std::uint32_t size) {
    return GetPrivateProfileString(section, key, def, out, size, kDefaultProfileName);
}

std::int32_t GetProfileInt(const char* section, const char* key, std::int32_t def) {
    return GetPrivateProfileInt(section, key, def, kDefaultProfileName);
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileString(section, key, value, kDefaultProfileName);
}

}  // namespace tw::platform
