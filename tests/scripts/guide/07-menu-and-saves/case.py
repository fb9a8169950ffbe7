# Guide step 7: the title menu; Play starts a round, coins are picked up,
# Escape goes back; the best score is shown, and still there in the next
# run (keyval keeps it in moss.kvs).
from guide.steps import check_menu_and_saves

WINDOW = True


def test(ctx):
    check_menu_and_saves(ctx, "07-menu-and-saves")
