-- Sends a round's score to the URL given with "-post URL" (nothing is sent
-- without it): a JSON body posted with http; the answer comes in a later
-- frame.
local args = require("args")

local scores = {status = nil}  -- nil, "sending", "sent" or "failed"

function scores.post(score)
  if not args.post_url then return end
  scores.status = "sending"
  local body = string.format('{"game": "star harvest", "score": %d}', score)
  http.post(args.post_url, body, "application/json", function(code)
    scores.status = (code >= 200 and code < 300) and "sent" or "failed"
    log.info(string.format("demo: score %d posted, answer %d", score, code))
  end)
end

return scores
