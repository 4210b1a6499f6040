// Starts a program and watches the X screen as a person would: prints when a top-level window of at
// least 400 px first becomes viewable, and when a region of the screen last changed before it held
// still, in milliseconds after the start. A region of one colour never counts as settled.
//
//   bench_screen_watch X Y W H STABLE_MS TIMEOUT_MS PROGRAM [ARGS...]
//
// Prints "pid <pid>", then "mapped <ms>" and "settled <ms>" (a region of width 0 skips the
// latter), or "timeout". The program is left running for the caller to measure and stop.
#include <xcb/xcb.h>

#include <spawn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool anyViewable(xcb_connection_t *c, xcb_window_t root)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    bool found = false;
    for (int i = 0; i < n && !found; ++i) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            found = geometry && geometry->width >= 400 && geometry->height >= 400;
            std::free(geometry);
        }
        std::free(attributes);
    }
    std::free(tree);
    return found;
}

// FNV-1a of the region's pixels, and whether they are all one colour.
bool regionHash(xcb_connection_t *c, xcb_window_t root, int x, int y, int w, int h, std::uint64_t &hash, bool &uniform)
{
    xcb_get_image_reply_t *image =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(x), std::int16_t(y),
                                          std::uint16_t(w), std::uint16_t(h), ~0u),
                            nullptr);
    if (!image)
        return false;
    const std::uint8_t *data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    hash = 1469598103934665603ull;
    uniform = true;
    for (int i = 0; i < length; ++i) {
        hash = (hash ^ data[i]) * 1099511628211ull;
        if (i >= 4 && data[i] != data[i % 4])
            uniform = false;
    }
    std::free(image);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s X Y W H STABLE_MS TIMEOUT_MS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const long long stableMs = std::atoll(argv[5]);
    const long long timeoutMs = std::atoll(argv[6]);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (anyViewable(c, root)) {
        std::fprintf(stderr, "a window is already on the screen\n");
        return 2;
    }

    std::fflush(stdout);
    const long long epoch = nowMs();
    // The program's own output would mix with ours.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[7], &quiet, nullptr, argv + 7, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[7]);
        return 2;
    }
    std::printf("pid %d\n", int(pid));
    std::fflush(stdout);

    long long mappedAt = -1;
    while (mappedAt < 0) {
        if (anyViewable(c, root))
            mappedAt = nowMs();
        else if (nowMs() - epoch > timeoutMs) {
            std::printf("timeout\n");
            return 1;
        } else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("mapped %lld\n", mappedAt - epoch);
    std::fflush(stdout);
    if (w <= 0 || h <= 0)
        return 0;

    std::uint64_t last = 0;
    long long changedAt = mappedAt;
    bool lastUniform = true;
    for (;;) {
        std::uint64_t hash = 0;
        bool uniform = true;
        const long long at = nowMs();
        if (regionHash(c, root, x, y, w, h, hash, uniform) && hash != last) {
            last = hash;
            lastUniform = uniform;
            changedAt = at;
        }
        if (!lastUniform && at - changedAt >= stableMs) {
            std::printf("settled %lld\n", changedAt - epoch);
            return 0;
        }
        if (at - epoch > timeoutMs) {
            std::printf("timeout\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
