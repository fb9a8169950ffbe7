-- The demo's command line (argv holds every argument, the program first).
--   -autoquit N   the game ends after N frames, whatever it is doing
--   -post URL     each round's score is posted to URL (off by default)
local args = {}

-- true and the argument after it when the option is given, else false.
function args.option(name)
  for i, a in ipairs(argv or {}) do
    if a == name then return true, argv[i + 1] end
  end
  return false
end

local has_limit, limit = args.option("-autoquit")
args.frame_limit = has_limit and tonumber(limit) or nil
if has_limit and not args.frame_limit then
  log.warning("demo: -autoquit wants a number of frames, got " .. tostring(limit))
end

local has_post, url = args.option("-post")
args.post_url = has_post and url or nil
if has_post and not url then log.warning("demo: -post wants a URL") end

return args
