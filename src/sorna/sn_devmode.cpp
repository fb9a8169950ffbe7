// With "-dev" on the command line, watches the game folder through inotify, reloads changed images
// in place and restarts the process when a script changes. devmode_init must run first, since it
// sets the switch, keeps the arguments and opens the watch. devmode_frame then drains the pending
// events; when it returns true it has only stored a reason, and the restart happens in
// devmode_restart_if_asked. The error screen runs its own loop on the same watch and restarts
// directly. A restart replaces the process image, so no game state survives it except the reason,
// passed in an environment variable.
#define MEM_FILE "src\\sorna\\sn_devmode"

#include "sorna/sn_devmode.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_font.h"
#include "sys_gfx_sdl.h"
#include "utils.h"

namespace {

constexpr const char* kScriptFolder = "quillon_scripts";
// Tells the restarted process why it was started again.
constexpr const char* kRestartVariable = "TREVAN_DEV_RESTARTED";
constexpr size_t kMaxWatchedFolders = 512;
// Editors write a file in several steps: events this close after the first
// belong to the same save.
constexpr int kSettleMs = 60;

bool on;
char** command_line;
// Stays -1 when development mode is off or inotify is unavailable; reads of the watch are skipped
// then, but the error screen still works with its keys.
int watch_fd = -1;
std::vector<std::pair<int, std::string>> folders;  // watch descriptor, folder ("" for the game folder)
// Empty means that no restart is wanted.
std::string restart_reason;

// Watches the folder and, recursively, its subfolders. Past the limit, or when the watch is
// refused, the folder and what lies below it are skipped silently.
void _watch(const std::string& folder) {
    if (folders.size() >= kMaxWatchedFolders)
        return;
#ifdef __EMSCRIPTEN__
    int wd = -1;  // a page's files do not change while it runs
#else
    int wd = inotify_add_watch(watch_fd, folder.empty() ? "." : folder.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
#endif
    if (wd < 0)
        return;
    // A folder moved inside the tree keeps its watch descriptor, so the list may hold that
    // descriptor twice, under the old and the new path.
    folders.emplace_back(wd, folder);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        // Skipping dot names also keeps "." and ".." from recursing forever; symbolic links are
        // not DT_DIR, so link cycles are not followed.
        if (entry->d_name[0] == '.' || entry->d_type != DT_DIR)
            continue;
        _watch(folder.empty() ? entry->d_name : folder + "/" + entry->d_name);
    }
    closedir(dir);
}

bool _is_script(const std::string& path) {
    size_t n = strlen(kScriptFolder);
    if (path.compare(0, n, kScriptFolder) != 0 || path.size() <= n || path[n] != '/')
        return false;
    size_t dot = path.rfind('.');
    // The length test refuses longer endings: "menu.luac" matches ".lua" in its first four
    // characters but has five from the dot.
    return dot != std::string::npos && (path.compare(dot, 4, ".lua") == 0 || path.compare(dot, 3, ".lc") == 0) &&
           (path.size() - dot == 4 || path.size() - dot == 3);
}

// Reads the pending events and returns the first changed script, if any.
// With `images`, changed images are reloaded; without, the first changed
// file of any kind is returned.
std::string _changes(bool images) {
    std::string script;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(watch_fd, buffer, sizeof(buffer));
        // The descriptor is non-blocking, so an empty queue ends the loop here. Finding a script
        // does not end it early: the remaining events are still drained.
        if (n <= 0)
            return script;
        for (char* p = buffer; p < buffer + n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            // Events about the watched folder itself carry no name.
            if (!e->len)
                continue;
            std::string path;
            // There is no break, so the last match wins: for a moved folder that is its new path.
            for (const auto& [wd, folder] : folders)
                if (wd == e->wd)
                    path = folder.empty() ? e->name : folder + "/" + e->name;
            if (path.empty())
                continue;
            if (e->mask & IN_ISDIR) {
                _watch(path);
            } else if (_is_script(path)) {
                // A created file may still be empty; the event for closing it after writing
                // reports it again.
                if (script.empty() && !(e->mask & IN_CREATE))
                    script = path;
            } else if (!images) {
                if (script.empty() && !(e->mask & IN_CREATE))
                    script = path;
            } else if (!(e->mask & IN_CREATE) && video_is_open()) {
                if (uint32_t count = tex_reload(path.c_str())) {
                    LOG_INFO("Reloaded image %s into %u texture%s", path.c_str(), count, count == 1 ? "" : "s");
                    log_flush();
                }
            }
        }
    }
}

// Waits until a save has settled, so the restart reads the whole file.
void _settle() {
    pollfd p = {watch_fd, POLLIN, 0};
    // Each event restarts the wait: with events at 0, 40 and 90 ms it ends at 150 ms. The returned
    // script is dropped because the restart is already decided.
    while (poll(&p, 1, kSettleMs) > 0)
        _changes(true);
}

[[noreturn]] void _exit_failed_restart() {
    LOG_ERROR("Unable to restart the game");
}

// From the error screen the log is still open; after the exit sequence it
// is closed already.
void _restart_now(const std::string& reason, bool log_open) {
    LOG_INFO("Restarting the game: %s", reason.c_str());
    if (log_open)
        log_close();
    // Replacing the process discards unwritten stdio buffers.
    fflush(stdout);
    fflush(stderr);
    // The new image must not inherit the window's connection, the audio
    // device or the log file.
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds)) {
            int fd = atoi(entry->d_name);
            // Marking instead of closing leaves the descriptors usable up to the exec itself.
            if (fd > 2)
                fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        closedir(fds);
    }
    setenv(kRestartVariable, reason.c_str(), 1);
    // Returns only on failure. The same arguments are passed on, so "-dev" stays in force.
    execv("/proc/self/exe", command_line);
    _exit_failed_restart();
}

std::string _screen_text(const char* message, const char* traceback) {
    std::string text = message;
    if (traceback && *traceback)
        text += std::string("\n\n") + traceback;
    return text;
}

}  // namespace

extern "C" void devmode_init(int32_t argc, char** argv) {
    for (int32_t i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-dev") == 0)
            on = true;
    if (!on)
        return;
    // Only the pointer is kept, so argv must stay valid until a restart.
    command_line = argv;
    if (const char* reason = getenv(kRestartVariable)) {
        // Logged before unsetenv, since the text belongs to the environment.
        LOG_INFO("Development mode: restarted after %s", reason);
        unsetenv(kRestartVariable);
    }
#ifdef __EMSCRIPTEN__
    watch_fd = -1;
#else
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
#endif
    if (watch_fd < 0) {
        LOG_WARNING("Development mode: cannot watch files, nothing will be reloaded");
        return;
    }
    _watch("");
    LOG_INFO("Development mode: watching %zu folders for changed scripts and images", folders.size());
    log_flush();
}

extern "C" bool devmode_on(void) { return on; }

// Must be asked before devmode_init, which clears the variable in development mode.
extern "C" bool devmode_restarted(void) { return getenv(kRestartVariable) != nullptr; }

extern "C" bool devmode_frame(void) {
    if (!on || watch_fd < 0)
        return false;
    std::string script = _changes(true);
    if (script.empty())
        return false;
    _settle();
    restart_reason = script + " changed";
    LOG_INFO("Development mode: %s changed, restarting the game", script.c_str());
    return true;
}

extern "C" void devmode_restart_if_asked(void) {
    if (!restart_reason.empty())
        _restart_now(restart_reason, false);
}

extern "C" void devmode_error_screen(const char* message, const char* traceback) {
    // Stops a second error, raised while the screen is up, from opening another one.
    static bool showing;
    if (!on || showing)
        return;
    showing = true;
    // A window opened here is closed again on Escape; one the game had open is left alone.
    const bool opened = !video_is_open();
    if (opened) {
        const char* display = getenv("DISPLAY");
        if (!display || !*display)
            return;
        video_init(640, 480, "trevan: error");
    }
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!screen)
        return;
    uint32_t w = static_cast<uint32_t>(screen->w), h = static_cast<uint32_t>(screen->h);
    // Four bytes per pixel; widening w first keeps the product out of 32-bit arithmetic. 640 by
    // 480 takes 1228800 bytes.
    std::vector<uint8_t> pixels(size_t{w} * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 40;
        pixels[i + 1] = 20;
        pixels[i + 2] = 24;
        pixels[i + 3] = 255;
    }
    const uint32_t margin = 12;
    uint32_t y = builtin_font_draw(pixels.data(), w, h, margin, margin, 2, 255, 130, 110, "Error");
    y = builtin_font_draw(pixels.data(), w, h, margin, y + 8, 1, 240, 240, 240,
                          _screen_text(message, traceback).c_str());
    builtin_font_draw(pixels.data(), w, h, margin, y + 13, 1, 170, 170, 170,
                      "Escape: quit    R: restart    saving a script or an image restarts too");
    LOG_INFO("Development mode: showing the error until Escape, R or a changed file");
    log_flush();

    for (;;) {
        video_show_pixels(pixels.data(), w, h);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                // The game ends here, even when the error came during a restart.
                restart_reason.clear();
                showing = false;
                if (opened)
                    video_close();
                return;
            }
            if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_r)
                _restart_now("R pressed on the error screen", true);
        }
        if (watch_fd >= 0) {
            // Passing false makes a changed image count as a reason to restart instead of being
            // reloaded.
            std::string changed = _changes(false);
            if (!changed.empty()) {
                _settle();
                _restart_now(changed + " changed", true);
            }
        }
        SDL_Delay(50);
    }
}
