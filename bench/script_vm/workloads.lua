-- Script VM workloads: pure Lua, run unchanged by the engine (either VM) and
-- by LOVE. Each workload is a function of no arguments that does a fixed
-- amount of work and returns a checksum, so the runs can be checked to have
-- done the same thing.
local W = {}

-- 20,000 entities, each with a position and velocity in small {x, y}
-- tables and an update closure; every step makes new vectors, as a game's
-- vector helpers do, and bounces the entities off the walls.
local function vadd(a, b) return {x = a.x + b.x, y = a.y + b.y} end
local function vscale(a, k) return {x = a.x * k, y = a.y * k} end

local function make_entity(i)
  local e = {pos = {x = (i * 37) % 800, y = (i * 91) % 600},
             vel = {x = (i % 7) - 3 + 0.5, y = (i % 5) - 2 + 0.25}, hits = 0}
  e.update = function(self, dt)
    self.pos = vadd(self.pos, vscale(self.vel, dt))
    local p, v = self.pos, self.vel
    if p.x < 0 or p.x > 800 then self.vel = {x = -v.x, y = v.y}; self.hits = self.hits + 1 end
    if p.y < 0 or p.y > 600 then self.vel = {x = self.vel.x, y = -v.y}; self.hits = self.hits + 1 end
  end
  return e
end

function W.entities()
  local list = {}
  for i = 1, 20000 do list[i] = make_entity(i) end
  for _ = 1, 30 do
    for i = 1, #list do
      local e = list[i]
      e:update(16)
    end
  end
  local sum = 0
  for i = 1, #list do sum = sum + list[i].hits + math.floor(list[i].pos.x) end
  return sum
end

-- An n-body step: five bodies, pairwise gravity, 1,000,000 steps.
local function make_bodies()
  local pi = math.pi
  local solar = 4 * pi * pi
  local days = 365.24
  local bodies = {
    {x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0, mass = solar},
    {x = 4.84143144246472090e+00, y = -1.16032004402742839e+00, z = -1.03622044471123109e-01,
     vx = 1.66007664274403694e-03 * days, vy = 7.69901118419740425e-03 * days,
     vz = -6.90460016972063023e-05 * days, mass = 9.54791938424326609e-04 * solar},
    {x = 8.34336671824457987e+00, y = 4.12479856412430479e+00, z = -4.03523417114321381e-01,
     vx = -2.76742510726862411e-03 * days, vy = 4.99852801234917238e-03 * days,
     vz = 2.30417297573763929e-05 * days, mass = 2.85885980666130812e-04 * solar},
    {x = 1.28943695621391310e+01, y = -1.51111514016986312e+01, z = -2.23307578892655734e-01,
     vx = 2.96460137564761618e-03 * days, vy = 2.37847173959480950e-03 * days,
     vz = -2.96589568540237556e-05 * days, mass = 4.36624404335156298e-05 * solar},
    {x = 1.53796971148509165e+01, y = -2.59193146099879641e+01, z = 1.79258772950371181e-01,
     vx = 2.68067772490389322e-03 * days, vy = 1.62824170038242295e-03 * days,
     vz = -9.51592254519715870e-05 * days, mass = 5.15138902046611451e-05 * solar},
  }
  return bodies
end

local function advance(bodies, n, dt)
  for i = 1, n do
    local bi = bodies[i]
    local bix, biy, biz, bimass = bi.x, bi.y, bi.z, bi.mass
    local bivx, bivy, bivz = bi.vx, bi.vy, bi.vz
    for j = i + 1, n do
      local bj = bodies[j]
      local dx, dy, dz = bix - bj.x, biy - bj.y, biz - bj.z
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * math.sqrt(d2))
      local bm = bj.mass * mag
      bivx = bivx - dx * bm
      bivy = bivy - dy * bm
      bivz = bivz - dz * bm
      bm = bimass * mag
      bj.vx = bj.vx + dx * bm
      bj.vy = bj.vy + dy * bm
      bj.vz = bj.vz + dz * bm
    end
    bi.vx, bi.vy, bi.vz = bivx, bivy, bivz
    bi.x = bix + dt * bivx
    bi.y = biy + dt * bivy
    bi.z = biz + dt * bivz
  end
end

local function energy(bodies)
  local e = 0
  for i = 1, #bodies do
    local b = bodies[i]
    e = e + 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz)
    for j = i + 1, #bodies do
      local c = bodies[j]
      local dx, dy, dz = b.x - c.x, b.y - c.y, b.z - c.z
      e = e - b.mass * c.mass / math.sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

function W.nbody()
  local bodies = make_bodies()
  for _ = 1, 1000000 do advance(bodies, #bodies, 0.01) end
  return math.floor(energy(bodies) * 1e9)
end

-- A* on a 160x160 grid with walls from a fixed generator, corner to corner
-- and back, with a binary heap of open nodes.
local SIZE = 160

local function make_grid()
  local grid, seed = {}, 12345
  for i = 0, SIZE * SIZE - 1 do
    seed = (seed * 1103515245 + 12345) % 2147483648
    grid[i] = (seed % 100) < 20
  end
  grid[0], grid[SIZE * SIZE - 1] = false, false
  return grid
end

local function heap_push(heap, node, f)
  local n = #heap + 1
  heap[n] = {node = node, f = f}
  while n > 1 do
    local parent = math.floor(n / 2)
    if heap[parent].f <= heap[n].f then break end
    heap[parent], heap[n] = heap[n], heap[parent]
    n = parent
  end
end

local function heap_pop(heap)
  local top = heap[1]
  local last = heap[#heap]
  heap[#heap] = nil
  if #heap > 0 then
    heap[1] = last
    local n = 1
    while true do
      local l, r, smallest = 2 * n, 2 * n + 1, n
      if heap[l] and heap[l].f < heap[smallest].f then smallest = l end
      if heap[r] and heap[r].f < heap[smallest].f then smallest = r end
      if smallest == n then break end
      heap[smallest], heap[n] = heap[n], heap[smallest]
      n = smallest
    end
  end
  return top.node
end

local function astar(grid, start, goal)
  local gx, gy = goal % SIZE, math.floor(goal / SIZE)
  local function h(node)
    return math.abs(node % SIZE - gx) + math.abs(math.floor(node / SIZE) - gy)
  end
  local g, closed, heap = {[start] = 0}, {}, {}
  heap_push(heap, start, h(start))
  local steps = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}
  while #heap > 0 do
    local node = heap_pop(heap)
    if node == goal then return g[node] end
    if not closed[node] then
      closed[node] = true
      local x, y = node % SIZE, math.floor(node / SIZE)
      for _, step in ipairs(steps) do
        local nx, ny = x + step[1], y + step[2]
        if nx >= 0 and nx < SIZE and ny >= 0 and ny < SIZE then
          local next_node = ny * SIZE + nx
          if not grid[next_node] and not closed[next_node] then
            local cost = g[node] + 1
            if not g[next_node] or cost < g[next_node] then
              g[next_node] = cost
              heap_push(heap, next_node, cost + h(next_node))
            end
          end
        end
      end
    end
  end
  return -1
end

function W.astar()
  local grid = make_grid()
  local sum = 0
  for _ = 1, 6 do
    sum = sum + astar(grid, 0, SIZE * SIZE - 1) + astar(grid, SIZE * SIZE - 1, 0)
  end
  return sum
end

W.order = {"entities", "nbody", "astar"}

return W
