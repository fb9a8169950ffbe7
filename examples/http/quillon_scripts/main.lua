-- HTTP: posts a score as JSON to a server, then asks it for the best
-- scores, and shows what came back. The requests run in the background; each
-- callback runs in a later frame with the status (-1 when the transfer
-- failed), the body and, when asked for, the headers.
--   trevan [URL]      default http://127.0.0.1:8000
local server = "http://127.0.0.1:8000"
for _, a in ipairs(argv) do
  if a:match("^https?://") then server = a end
end
local sans
local lines = {"Posting a score to " .. server}

local function show(text)
  lines[#lines + 1] = text
  log.info("http example: " .. text)
end

local board = {}

function board.update() return not key.down("escape") end

function board.render()
  for i, line in ipairs(lines) do video.draw_text(sans, 0, line, vec2(16, 4 + i * 20), rgba(1, 1, 1, 1)) end
  return true
end

function game_init()
  video.init(480, 200, "HTTP")
  video.clear_color(rgba(0.1, 0.12, 0.1, 1))
  sans = font.load("fonts/dejavu_sans_16.bft")
  http.post(server .. "/scores", '{"name": "ada", "score": 1200}', "application/json", function(code)
    show("posted: " .. code)
    http.get(server .. "/scores", function(code, body)
      show("best scores (" .. code .. "): " .. body)
    end)
  end)
  states.register("board", board)
  states.push("board")
end

function game_close()
  font.free(sans)
  video.close()
end
