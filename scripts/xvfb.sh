# A virtual X server for running the program without a display. Sourced by the demo and the tests.
# Usage: neb_start_xvfb <folder>   starts Xvfb (log in <folder>/xvfb.log) and sets xvfb_pid and
#                                  xvfb_display (":N"); returns 1 when it did not start.
neb_start_xvfb() {
    local folder=$1 number
    # Xvfb picks a free display itself and names it; no other server can take it in between.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s $folder/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    number=$(tr -dc 0-9 <"$folder/display")
    [[ -n $number ]] || return 1
    xvfb_display=:$number
}
