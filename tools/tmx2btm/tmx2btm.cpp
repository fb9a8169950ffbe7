// tmx2btm: converts an orthogonal map saved by the Tiled editor into a BTM0
// tilemap and the tileset atlases it names, ready for tilemap_load (see
// convert.h and README.md beside this file).
//
//   tmx2btm [options] MAP.tmx OUT.btm
//
// The map and the files it names are read as regular files only, each up
// to a size cap. The outputs are written through the engine's replace-file
// helper, all of them before the first takes the place of its old file: a
// refused map or a failed write leaves the previous outputs as they were,
// and a symlink at an output path is replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "utils.h"

namespace {

const char* const USAGE =
    "usage: tmx2btm [options] MAP.tmx OUT.btm\n"
    "  --collision-layer NAME     cells where this tile layer has a tile are solid\n"
    "  --collision-property NAME  cells showing a tile whose property NAME is true are solid\n"
    "  --texture-prefix PREFIX    prefix of the atlas paths stored in OUT.btm, as the game\n"
    "                             loads them (default: the folder part of OUT.btm)\n";

[[noreturn]] void _fail(const std::string& message) {
    fprintf(stderr, "tmx2btm: %s\n", message.c_str());
    exit(1);
}

std::string _folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

tmx2btm::Options _options(int argc, char** argv) {
    tmx2btm::Options o;
    bool has_prefix = false;
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                _fail(a + " needs a value\n" + USAGE);
            return argv[++i];
        };
        if (a == "--collision-layer")
            o.collision_layer = value();
        else if (a == "--collision-property")
            o.collision_property = value();
        else if (a == "--texture-prefix") {
            o.texture_prefix = value();
            has_prefix = true;
        } else if (a == "-h" || a == "--help") {
            fputs(USAGE, stdout);
            exit(0);
        } else if (a.size() > 1 && a[0] == '-')
            _fail("unknown option " + a + "\n" + USAGE);
        else
            plain.push_back(a);
    }
    if (plain.size() != 2)
        _fail(std::string("a map and an output file are needed\n") + USAGE);
    o.map = plain[0];
    o.out = plain[1];
    if (!has_prefix)
        o.texture_prefix = _folder(o.out);
    return o;
}

// A regular file of at most MAX_FILE_BYTES (opened without waiting, so a
// pipe or a device named by the map is refused, not read); false when there
// is no file of that name.
bool _read_regular_file(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        throw tmx2btm::Refused{"cannot read " + path + ": " + strerror(errno)};
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw tmx2btm::Refused{path + " is not a regular file"};
    }
    out->clear();
    // The size read, not the size stated: a file may grow while it is read.
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        if (size_t(n) > tmx2btm::MAX_FILE_BYTES - out->size()) {
            close(fd);
            throw tmx2btm::Refused{path + " is larger than " + std::to_string(tmx2btm::MAX_FILE_BYTES >> 20) +
                                   " MiB"};
        }
        out->append(buf, size_t(n));
    }
    int read_errno = errno;
    close(fd);
    if (n < 0)
        throw tmx2btm::Refused{"cannot read " + path + ": " + strerror(read_errno)};
    return true;
}

// Every output goes to its temporary file and reaches the disk there; only
// then do they take their places, the map last.
void _write_outputs(const std::vector<tmx2btm::OutputFile>& files) {
    std::vector<ReplacingFile> staged(files.size());
    auto abort_from = [&](size_t first) {
        for (size_t k = first; k < files.size(); ++k)
            if (staged[k].f)
                file_replace_abort(&staged[k]);
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const tmx2btm::OutputFile& o = files[i];
        bool ok = file_replace_open(&staged[i], o.path.c_str());
        ok = ok && fwrite(o.bytes.data(), 1, o.bytes.size(), staged[i].f) == o.bytes.size();
        ok = ok && fflush(staged[i].f) == 0;
        ok = ok && fsync(fileno(staged[i].f)) == 0;
        if (!ok) {
            abort_from(0);
            _fail("cannot write " + o.path + "; the previous outputs are as they were");
        }
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (!file_replace_commit(&staged[i])) {
            abort_from(i + 1);
            _fail("cannot write " + files[i].path);
        }
}

}  // namespace

int main(int argc, char** argv) {
    tmx2btm::Options options = _options(argc, argv);
    tmx2btm::Result result;
    try {
        result = tmx2btm::convert(options, _read_regular_file);
    } catch (const tmx2btm::Refused& r) {
        _fail(r.message);
    }
    for (const std::string& note : result.notes)
        fprintf(stderr, "tmx2btm: note: %s\n", note.c_str());
    _write_outputs(result.files);
    printf("%s\n", result.summary.c_str());
    return 0;
}
