/*
 * Keeps a persistent list of candidate pairs on top of Box2D's broad phase and narrows it to
 * circles that really touch. The constructor creates one proxy per body, and each frame moves
 * proxies, collects new pairs through AddPair, then drops or tests the candidates. Body index,
 * proxy slot and user data all agree, so the caller's vector must outlive the peer and keep its
 * order.
 */
#include "box2d_peer.h"

#include <box2d/b2_broad_phase.h>

#include <unordered_set>

namespace {

// Box2D works in metres: it gets the same boxes scaled by 1/32, a power of
// two, so every comparison comes out as it would unscaled.
constexpr float SCALE = 1.0f / 32.0f;

b2AABB box_of(float x, float y, float r) {
    b2AABB box;
    box.lowerBound = b2Vec2((x - r) * SCALE, (y - r) * SCALE);
    box.upperBound = b2Vec2((x + r) * SCALE, (y + r) * SCALE);
    return box;
}

// The user data is the body index itself stored as a pointer value, never an address to follow.
uint32_t index_of(void* userdata) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userdata));
}

}  // namespace

struct Box2dPeer::Impl {
    const std::vector<BenchBody>& bodies;
    b2BroadPhase bp;
    std::vector<int32_t> proxies;
    // The persistent candidates, as Box2D's contact manager keeps its contacts.
    std::vector<std::pair<uint32_t, uint32_t>> candidates;
    // Holds the key of each pair in candidates, smaller index in the high half; both must change
    // together.
    std::unordered_set<uint64_t> known;

    explicit Impl(const std::vector<BenchBody>& b) : bodies(b) {}

    // Called by UpdatePairs for every new candidate.
    void AddPair(void* a, void* b) {
        uint32_t i = index_of(a), j = index_of(b);
        if (i == j)
            return;
        if (i > j)
            std::swap(i, j);
        // A pair can be reported again while it is still a candidate; without this check it would
        // be counted twice.
        if (known.insert(static_cast<uint64_t>(i) << 32 | j).second)
            candidates.push_back({i, j});
    }
};

namespace {

struct QueryCount {
    const b2BroadPhase* bp;
    const std::vector<BenchBody>* bodies;
    BenchBody probe;
    uint32_t found;
    bool QueryCallback(int32_t proxy) {
        if (bench_circles_touch((*bodies)[index_of(bp->GetUserData(proxy))], probe))
            ++found;
        // Returning true lets the query go on to the next proxy.
        return true;
    }
};

}  // namespace

Box2dPeer::Box2dPeer(const std::vector<BenchBody>& bodies) : impl_(new Impl(bodies)) {
    for (size_t i = 0; i < bodies.size(); ++i)
        impl_->proxies.push_back(impl_->bp.CreateProxy(box_of(bodies[i].x, bodies[i].y, bodies[i].r),
                                                       reinterpret_cast<void*>(i)));
    impl_->bp.UpdatePairs(impl_);
}

Box2dPeer::~Box2dPeer() {
    delete impl_;
}

uint32_t Box2dPeer::frame(const std::vector<uint32_t>& movers, PairList* out) {
    Impl& m = *impl_;
    for (uint32_t i : movers) {
        const BenchBody& b = m.bodies[i];
        m.bp.MoveProxy(m.proxies[i], box_of(b.x, b.y, b.r), b2Vec2(b.vx * SCALE, b.vy * SCALE));
    }
    // Must follow the moves and precede the sweep, so new pairs are tested in this same frame.
    m.bp.UpdatePairs(impl_);
    uint32_t found = 0;
    for (size_t c = 0; c < m.candidates.size();) {
        auto [a, b] = m.candidates[c];
        if (!m.bp.TestOverlap(m.proxies[a], m.proxies[b])) {
            m.known.erase(static_cast<uint64_t>(a) << 32 | b);
            // The last pair fills the gap and c stays put, so that pair is examined next: dropping
            // A from A, B, C leaves C, B.
            m.candidates[c] = m.candidates.back();
            m.candidates.pop_back();
            continue;
        }
        if (bench_circles_touch(m.bodies[a], m.bodies[b])) {
            ++found;
            if (out)
                out->push_back({a, b});
        }
        ++c;
    }
    return found;
}

uint32_t Box2dPeer::query(float x, float y, float r) {
    // The probe stays unscaled like the bodies; only the box is in metres.
    QueryCount q{&impl_->bp, &impl_->bodies, BenchBody{x, y, 0, 0, r}, 0};
    impl_->bp.Query(&q, box_of(x, y, r));
    return q.found;
}
