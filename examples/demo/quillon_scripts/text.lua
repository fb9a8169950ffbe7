-- Every text the player reads goes through here.
return function(s) return s end
