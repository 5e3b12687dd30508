#!/usr/bin/env bash
# A terminal that reports an absurd size (65535 x 65535) is drawn in its
# top-left 1000 x 1000 cells: nolva starts, sizes the agent's pseudo console
# for its pane within them, and ends with the agent's exit code.
source "$(dirname "$0")/lib.sh"

start "cd '$WORK' && stty rows 65535 cols 65535 && '$NOLVA' +sh -c 'stty size >size; exit 4'; echo \"nolva-rc=\$?\"; sleep 30"
wait_for "nolva-rc=4" 30
# 1000 columns: the right pane takes 130, the agent pane 870 (868 inside), 998 rows inside.
[ "$(cat "$WORK/size")" = "998 868" ] || fail "the agent's console was sized $(cat "$WORK/size" 2>/dev/null)"
echo PASS
