-- The demo game: it grows with the engine.
print("demo")
