# A fatal error never drops what the game already handed to the engine:
# keyval values set just before it are saved on every fatal path (a save
# into a missing folder, log.error, an error reaching the panic handler),
# and the fatal message reaches standard error even when the log file
# cannot be written (trevan.log on a full device).
import os
import subprocess

KEYVAL_SET = 'keyval.init("save.kvs")\nkeyval.set("name", "Ada")\nkeyval.set("level", 7)\n'

FAILURES = {
    "states_save": ('states.register("s", {})\nstates.push("s")\nstates.save("missing/s.msv")\n',
                    lambda r: "ERROR: Unable to open file missing/s.msv for writing" in r.log_lines),
    "file_write": ('file.write("missing/notes.txt", "x")\n',
                   lambda r: any(line.startswith("ERROR: ") for line in r.log_lines)),
    "mml_write": ('mml.write(mml.read_str("( a b )"), "missing/m.mml")\n',
                  lambda r: any(line.startswith("ERROR: ") for line in r.log_lines)),
    "log_error": ('log.error("the level is broken")\n',
                  lambda r: "ERROR: the level is broken" in r.log_lines),
    "panic": ('function game_init() error("no save slot") end\n',
              lambda r: r.stderr.startswith("PANIC: unprotected error in call to Lua API")),
}

READ_BACK = 'keyval.init("save.kvs")\nprint(keyval.get("name", "lost"), keyval.get("level", 0))\n'


def test(ctx):
    scripts = ctx.dir / "quillon_scripts"
    scripts.mkdir(exist_ok=True)
    main = scripts / "main.lua"
    for name, (failure, failed_as_expected) in FAILURES.items():
        for leftover in ctx.dir.glob("save.kvs*"):
            leftover.unlink()
        main.write_text(KEYVAL_SET + failure)
        r = ctx.run()
        assert r.status == 1 and failed_as_expected(r), f"case {name}\n" + r.describe()
        error_lines = [line for line in r.log_lines if line.startswith("ERROR: ")]
        for line in error_lines:
            assert line + "\n" in r.stderr, f"case {name}: the fatal line is not on standard error\n" + r.describe()
        main.write_text(READ_BACK)
        r = ctx.run()
        assert r.status == 0 and r.stdout == "Ada\t7\n", f"case {name}: values lost\n" + r.describe()

    # A log on a full device: the lines that do not fit go to standard
    # error, and so does the fatal message.
    main.write_text('for i = 1, 200 do log.info("filling the log, line " .. i) end\n'
                    'log.error("the disk is full")\n')
    # Run directly: the runner would read trevan.log back, and /dev/full
    # reads as endless zeros.
    log = ctx.dir / "trevan.log"
    log.unlink(missing_ok=True)
    os.symlink("/dev/full", log)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    run = subprocess.run([ctx.trevan], cwd=ctx.dir, env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=60)
    log.unlink()
    said = f"exit status {run.returncode}\n--- stderr ---\n{run.stderr}"
    assert run.returncode == 1, said
    assert "ERROR: the disk is full\n" in run.stderr, said
    assert "WARNING: Log file could not be written (No space left on device); logging to standard error\n" \
        in run.stderr, said
    assert "INFO: filling the log, line 200\n" in run.stderr, said
