// Box2D 2.4's broad phase driven like a contact manager drives it, for the
// collision world's benchmark. Kept in its own file because Box2D's headers
// bring in <math.h>, which the engine's geometry header must not meet.
#ifndef TREVAN_BENCH_BOX2D_PEER_H
#define TREVAN_BENCH_BOX2D_PEER_H

#include <cstdint>
#include <utility>
#include <vector>

// A moving circle; (vx, vy) is also the displacement of its last move.
struct BenchBody {
    float x, y, vx, vy, r;
};

using PairList = std::vector<std::pair<uint32_t, uint32_t>>;

inline bool bench_circles_touch(const BenchBody& a, const BenchBody& b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    float rr = a.r + b.r;
    return rr * rr >= dx * dx + dy * dy;
}

class Box2dPeer {
public:
    explicit Box2dPeer(const std::vector<BenchBody>& bodies);
    ~Box2dPeer();
    Box2dPeer(const Box2dPeer&) = delete;
    Box2dPeer& operator=(const Box2dPeer&) = delete;
    // After the movers have moved: MoveProxy for each, UpdatePairs, then every
    // candidate whose fat boxes still overlap is tested exactly. Returns the
    // number of touching pairs, listed in *out when out is not null.
    uint32_t frame(const std::vector<uint32_t>& movers, PairList* out);
    // Number of bodies touching the circle.
    uint32_t query(float x, float y, float r);

private:
    struct Impl;
    Impl* impl_;
};

#endif
