#!/bin/sh
# /init of the real-driver round's VM (scripts/test-real-serial.sh): the guest's side of
# every scenario. It prints what the programs said between "@@BEGIN name" and
# "@@END name" lines on the console, and asks the host with lines of its own:
# "@@SNAP name" (the scenario is over: note the simulators' transcripts and EE),
# "@@PULL id" / "@@PLUG id" (take the adapter out / put it back), "@@UNITOFF id" /
# "@@NEWUNIT id" (the unit on the adapter goes / a new one is connected), "@@ALLDONE".
# The host judges; this script only runs and reports. The kernel's log comes last, in
# a block of its own; "molvex.pull_rounds=N" on the kernel's command line repeats the
# pulls at every step N times.
PATH=/bin
export PATH
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mkdir -p /tmp/home /tmp/lock
export HOME=/tmp/home XDG_STATE_HOME=/tmp/state XDG_DATA_HOME=/tmp/data XDG_CONFIG_HOME=/tmp/config
export MOLVEX_LOCK_DIR=/tmp/lock TZ=UTC
LOG=/tmp/state/molvex-settings-update/station-log.jsonl
USBSER=/sys/bus/usb-serial/devices

modprobe xhci-pci
modprobe ftdi_sio

# Until `path` exists (or, with "gone", until it does not), at most `tenths` tenths of a second.
wait_for() {
  local path=$1 tenths=$2 gone=${3:-} i=0
  while [ "$i" -lt "$tenths" ]; do
    if [ -n "$gone" ]; then [ -e "$path" ] || return 0; else [ -e "$path" ] && return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

block() {  # block NAME FILE STATUS
  echo "@@BEGIN $1"
  cat "$2"
  echo "@@STATUS $3"
  if [ -f "$LOG" ]; then echo "@@LOG $(tail -n 1 "$LOG")"; fi
  echo "@@END $1"
}

run() {  # run NAME PROGRAM ARGS...: the program's output, both streams, in a block
  local block_name=$1
  shift
  "$@" >"/tmp/$block_name.out" 2>&1
  block "$block_name" "/tmp/$block_name.out" $?
}

kernel_log() {
  echo "@@BEGIN kernel-log"
  dmesg
  echo "@@END kernel-log"
}

snap() {  # the scenario is over; the host looks at the simulators before the next begins
  echo "@@SNAP $1"
  sleep 1
}

finish() {
  trap - EXIT
  kernel_log
  echo "@@ALLDONE"
  poweroff -f
}
# Should this shell end anyway, the kernel panics: what it logged is said first.
trap 'echo "@@FATAL /init is ending"; kernel_log' EXIT

pull_rounds=1
for word in $(cat /proc/cmdline); do
  case "$word" in molvex.pull_rounds=*) pull_rounds=${word#molvex.pull_rounds=} ;; esac
done

echo "@@BOOTED"
for n in 0 1 2 3; do
  if ! wait_for /dev/ttyUSB$n 100; then
    echo "@@FATAL no /dev/ttyUSB$n after 10 s"
    finish
  fi
done
# Each adapter's USB serial number says which socket it is in: they must be in order.
for n in 0 1 2 3; do
  echo "@@ADAPTER ttyUSB$n $(cat /sys/class/tty/ttyUSB$n/device/../../serial)"
done

run list-ports k410-init --list-ports

# A factory run through an FTDI adapter, its latency timer read before, while the tool
# holds the port and after; a second program at the same adapter meanwhile.
echo 16 >"$USBSER/ttyUSB1/latency_timer"
echo "@@LATENCY before $(cat "$USBSER/ttyUSB1/latency_timer")"
k410-init --port 66 --serial VM-FTDI --verbose >/tmp/ftdi-run.out 2>&1 &
first=$!
if wait_for /tmp/lock/LCK..ttyUSB1 100; then
  # The lock comes a moment before the tool asks for low latency: what it reads while held.
  held=$(cat "$USBSER/ttyUSB1/latency_timer")
  i=0
  while [ "$held" != 1 ] && [ -e /tmp/lock/LCK..ttyUSB1 ] && [ "$i" -lt 50 ]; do
    sleep 0.1
    now=$(cat "$USBSER/ttyUSB1/latency_timer")
    [ -e /tmp/lock/LCK..ttyUSB1 ] && held=$now
    i=$((i + 1))
  done
  echo "@@LATENCY held $held"
  run second-program k410-init --port 66 --serial VM-OTHER
else
  echo "@@FATAL the first run never took the port"
fi
wait "$first"
block ftdi-run /tmp/ftdi-run.out $?
echo "@@LATENCY after $(cat "$USBSER/ttyUSB1/latency_timer")"
snap "ftdi-run"

# Through the 16550, then to a unit that listens only at 9600 baud.
run uart-run k410-init --port 2 --serial VM-UART --verbose
snap "uart-run"
run uart-9600 k410-init --port 3 --serial VM-9600 --verbose
snap "uart-9600"

# The adapter pulled out at each step in turn, right after the text that begins it has
# gone out (the 26th EE read is the read-back's first: the download reads 25 chunks);
# then plugged back in. Later rounds' blocks end in -r2, -r3, ...
round=1
while [ "$round" -le "$pull_rounds" ]; do
  suffix=""
  [ "$round" = 1 ] || suffix=-r$round
  k=0
  for step in connect:*IDN?:lf:1 service-pause:DAC\ 99,0:lf:1 equipment-wait:equip?:lf:1 download:!!READ:cr:1 \
              upload:!!WRITE:cr:1 read-back:!!READ:cr:26 reset:*RST:lf:1; do
    name=${step%%:*}$suffix
    # Later rounds ask a serial number of their own at each step: a pulled write may
    # have reached the unit whole, and a step with no cell to write would not be pulled.
    k=$((k + 1))
    serial=VM-PULL
    [ "$round" = 1 ] || serial=VM-R$round-$k
    rest=${step#*:}
    text=${rest%%:*}
    rest=${rest#*:}
    end=${rest%%:*}
    count=${rest#*:}
    rm -f /tmp/pull-report
    MOLVEX_PULL_DEVICE=/dev/ttyUSB0 MOLVEX_PULL_AFTER=$text MOLVEX_PULL_END=$end MOLVEX_PULL_COUNT=$count \
      MOLVEX_PULL_REPORT=/tmp/pull-report LD_PRELOAD=/lib/libmolvex_pull_shim.so \
      k410-init --port 65 --serial "$serial" --verbose >"/tmp/pull-$name.out" 2>&1
    status=$?
    cat /tmp/pull-report >>"/tmp/pull-$name.out" 2>/dev/null
    block "pull-$name" "/tmp/pull-$name.out" "$status"
    wait_for /dev/ttyUSB0 50 gone || echo "@@FATAL /dev/ttyUSB0 still there after the pull"
    run "gone-$name" k410-init --list-ports
    echo "@@PLUG ftdi0"
    wait_for /dev/ttyUSB0 100 || echo "@@FATAL /dev/ttyUSB0 not back"
    wait_for "$USBSER/ttyUSB0/latency_timer" 50
    run "back-$name" k410-init --list-ports
    snap "pull-$name"
  done
  round=$((round + 1))
done
run after-replug k410-init --port 65 --serial VM-BACK --verbose
snap "after-replug"

# Four adapters on one controller at once.
printf '65 VM-B1\n66 VM-B2\n67 VM-B3\n68 VM-B4\n' >/tmp/batch.txt
run batch k410-init --batch /tmp/batch.txt
snap "batch"

# The monitor on an adapter for some seconds, then the adapter pulled.
k410-monitor --port 67 --period 200 >/tmp/monitor.out 2>&1 &
monitor=$!
wait_for /tmp/lock/LCK..ttyUSB2 100
sleep 3
echo "@@PULL ftdi2"
wait "$monitor"
block monitor /tmp/monitor.out $?
snap "monitor"

# A station of eight slots: 1 and 2 on the adapters in USB sockets 1 and 2, 3 on COM67 by
# its port (its adapter, in socket 3, is out since the monitor's scenario), 4 to 7 on the
# empty sockets 5 to 8, 8 on the UART COM2; COM68 and COM3 are no slot's. Units arrive
# both ways: an adapter plugged in (and pulled first), and a unit connected to an adapter
# that stays plugged (the host's "@@UNITOFF id" and "@@NEWUNIT id": the unit on it goes, a
# new one comes).
lines_with() { grep -c -- "$1" /tmp/station.out; }
until_lines() {  # until_lines PATTERN N TENTHS: until the station's output has N lines matching
  local i=0
  while [ "$(lines_with "$1")" -lt "$2" ]; do
    [ "$i" -lt "$3" ] || { echo "@@FATAL the station's output never had $2 lines with '$1'"; return 1; }
    sleep 0.1
    i=$((i + 1))
  done
}
mkdir -p /tmp/config/molvex-settings-update
printf '[Slots]\n1=usb:1-1\n2=usb:1-2\n3=COM67\n4=usb:1-5\n5=usb:1-6\n6=usb:1-7\n7=usb:1-8\n8=COM2\n[Serials]\nSource=counter\nPattern=VM-ST-%%03d\nStart=1\n' \
  >/tmp/config/molvex-settings-update/station.ini
logged=$(cat "$LOG" 2>/dev/null | wc -l)
snap "station-before"
k410-init --station --database none >/tmp/station.out 2>&1 &
station=$!
until_lines ' PASS ' 3 300
echo "@@PLUG ftdi2"
until_lines ' PASS ' 4 300
# A socket without its adapter shows no port.
shown=$(lines_with 'Slot 1  *-  ')
echo "@@PULL ftdi0"
wait_for /dev/ttyUSB0 50 gone || echo "@@FATAL /dev/ttyUSB0 still there after the pull"
until_lines 'Slot 1  *-  ' $((shown + 1)) 50
echo "@@NEWUNIT ftdi0"
sleep 0.5
echo "@@PLUG ftdi0"
until_lines ' PASS ' 5 300
shown=$(lines_with 'Slot 2 .* waiting for a unit')
echo "@@UNITOFF ftdi1"
until_lines 'Slot 2 .* waiting for a unit' $((shown + 1)) 100
echo "@@NEWUNIT ftdi1"
until_lines ' PASS ' 6 300
# Four adapters plugged into the empty sockets at once.
for id in ftdi4 ftdi5 ftdi6 ftdi7; do echo "@@PLUG $id"; done
until_lines ' PASS ' 10 400
# Units left in their slots: none is run again.
sleep 3
kill -INT "$station"
wait "$station"
status=$?
tail -n +$((logged + 1)) "$LOG" | sed 's/^/@@RUN /' >>/tmp/station.out
block station /tmp/station.out "$status"
snap "station"
finish
