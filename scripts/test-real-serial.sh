#!/usr/bin/env bash
# scripts/test-real-serial.sh [BUILD_DIR]: the real-driver round. Boots a small Linux VM
# under QEMU (software emulation) with the programs of BUILD_DIR (default build/test)
# inside, four FTDI USB-serial adapters (the guest's ftdi_sio) and two 16550 UARTs (its
# 8250 driver), each wired to a k410-sim on this machine; the guest runs the scenarios of
# tests/real_serial/guest_init.sh and this script judges them from the guest's output,
# the simulators' transcripts and EE files, and runs of the same programs on
# pseudo-terminals here. Ends with "N passed, N failed". Where QEMU, the kernel or
# busybox is missing or the VM does not boot, it says why and fails. The VM's files stay
# in BUILD_DIR/real-serial. MOLVEX_QEMU names another QEMU program. When the VM ends
# before its last scenario, the round says how QEMU ended (status, signal, its last
# SHUTDOWN event) and what the round last asked of it. MOLVEX_VM_PULL_ROUNDS=N pulls the
# adapter at every step N times over (default 1), each round judged like the first.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(cd "${1:-build/test}" && pwd)
vm=$build/real-serial
init=$build/bin/k410-init
monitor=$build/bin/k410-monitor
sim=$build/bin/k410-sim
shim=$build/tests/real_serial/libmolvex_pull_shim.so
line_tool=$build/tests/real_serial/molvex_vm_line
boot_limit=${MOLVEX_VM_SECONDS:-420}
pull_rounds=${MOLVEX_VM_PULL_ROUNDS:-1}

fail_setup() {
  echo "test-real-serial: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

[[ "$pull_rounds" =~ ^[1-9][0-9]*$ ]] || fail_setup "MOLVEX_VM_PULL_ROUNDS must be a whole number from 1, not '$pull_rounds'"
for program in "$init" "$monitor" "$sim" "$shim" "$line_tool"; do
  [ -e "$program" ] || fail_setup "$program is missing: build $build first"
done
qemu=${MOLVEX_QEMU:-$(command -v qemu-system-x86_64)} ||
  fail_setup "qemu-system-x86_64 is missing (scripts/ensure-deps.sh installs qemu-system-x86)"
busybox=/bin/busybox
[ -x "$busybox" ] && "$busybox" --list | grep -qx modprobe ||
  fail_setup "no static busybox at /bin/busybox (scripts/ensure-deps.sh installs busybox-static)"
command -v cpio >/dev/null || fail_setup "cpio is missing (scripts/ensure-deps.sh installs it)"
kernel=""
for candidate in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
  version=${candidate#/boot/vmlinuz-}
  if [ -f "/lib/modules/$version/kernel/drivers/usb/serial/ftdi_sio.ko" ] ||
     [ -f "/lib/modules/$version/kernel/drivers/usb/serial/ftdi_sio.ko.xz" ]; then
    kernel=$candidate
    break
  fi
done
[ -n "$kernel" ] || fail_setup "no kernel in /boot with its USB serial modules in /lib/modules (scripts/ensure-deps.sh installs linux-image-amd64)"
modules=/lib/modules/$version

rm -rf "$vm"
mkdir -p "$vm"/{rootfs,snaps,reference,host-ports,station} || fail_setup "cannot make $vm"

# --- The guest's initramfs: busybox, the USB modules, the programs and their libraries.
rootfs=$vm/rootfs
mkdir -p "$rootfs"/{bin,lib,lib64,proc,sys,dev,tmp} "$rootfs$modules"
cp "$busybox" "$rootfs/bin/busybox"
for command in $("$busybox" --list); do
  [ "$command" = busybox ] || ln -s busybox "$rootfs/bin/$command"
done
for part in core host common serial; do
  mkdir -p "$rootfs$modules/kernel/drivers/usb"
  cp -r "$modules/kernel/drivers/usb/$part" "$rootfs$modules/kernel/drivers/usb/"
done
cp "$modules"/modules.* "$rootfs$modules/"
cp "$init" "$monitor" "$rootfs/bin/"
cp "$shim" "$rootfs/lib/"
for library in $(ldd "$init" "$monitor" "$shim" | awk '/=>/ { print $3 } /^\t\/lib64/ { print $1 }' | sort -u); do
  mkdir -p "$rootfs$(dirname "$library")"
  cp -L "$library" "$rootfs$library"
done
cp tests/real_serial/guest_init.sh "$rootfs/init"
chmod +x "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$vm/initrd.gz" || fail_setup "cannot pack the initramfs"
# Debian keeps its kernels readable by root alone.
if [ -r "$kernel" ]; then
  cp "$kernel" "$vm/vmlinuz"
else
  sudo cp "$kernel" "$vm/vmlinuz" && sudo chown "$(id -u):$(id -g)" "$vm/vmlinuz" ||
    fail_setup "cannot read $kernel"
fi

# --- The simulators: one per adapter, and references on pseudo-terminals here.
export MOLVEX_PORTS=$vm/host-ports TZ=UTC
sim_pids=()
declare -A pty sim_pid
start_sim() {  # start_sim ID COM [options...]: its pseudo-terminal in pty[ID]
  local id=$1 com=$2
  shift 2
  "$sim" --com "$com" --ee "$vm/ee-$id.bin" --transcript "$vm/tr-$id" "$@" >"$vm/sim-$id.out" 2>"$vm/sim-$id.err" &
  sim_pids+=($!)
  sim_pid[$id]=$!
  for _ in $(seq 100); do
    [ -s "$vm/sim-$id.out" ] && break
    sleep 0.05
  done
  pty[$id]=$(head -n 1 "$vm/sim-$id.out")
  [ -n "${pty[$id]}" ] || fail_setup "k410-sim for $id did not start: $(cat "$vm/sim-$id.err")"
}
qemu_pid=""
watcher_pid=""
tail_pid=""
cleanup() {
  [ -n "$qemu_pid" ] && kill "$qemu_pid" 2>/dev/null
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; kill -CONT "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

adapters=(ftdi0 ftdi1 ftdi2 ftdi3)
for i in 0 1 2 3; do start_sim "${adapters[$i]}" $((201 + i)) --pace; done
# Adapters that only the station's scenario plugs in, in sockets 5 to 8.
late_adapters=(ftdi4 ftdi5 ftdi6 ftdi7)
for i in 0 1 2 3; do start_sim "${late_adapters[$i]}" $((221 + i)) --pace; done
start_sim uart1 205 --pace
start_sim uart2 206 --pace --baud 9600
start_sim default 210  # nobody talks to it: its EE file is the one every unit starts from

# The same runs on pseudo-terminals, for the bytes and the EE the guest's must match.
reference_runs=(VM-FTDI VM-UART VM-9600 VM-BACK VM-B1 VM-B2 VM-B3 VM-B4)
reference_pids=()
for i in "${!reference_runs[@]}"; do
  serial=${reference_runs[$i]}
  options=()
  [ "$serial" = VM-9600 ] && options=(--baud 9600)
  start_sim "ref-$serial" $((211 + i)) "${options[@]}"
  XDG_STATE_HOME=$vm/station/state XDG_DATA_HOME=$vm/station/data XDG_CONFIG_HOME=$vm/station/config \
    "$init" --port $((211 + i)) --serial "$serial" >"$vm/reference/$serial.out" 2>&1 &
  reference_pids+=($!)
done

# --- The VM, its monitor and a QMP channel on pairs of FIFOs, and a watcher that
# answers the guest. QMP is only listened to: its events say how QEMU came to stop.
mkfifo "$vm/monitor.in" "$vm/monitor.out" "$vm/qmp.in" "$vm/qmp.out"
exec 3<>"$vm/monitor.in"
exec 4<>"$vm/monitor.out"
exec 5<>"$vm/qmp.in"
exec 6<>"$vm/qmp.out"
cat <&4 >"$vm/monitor.log" &
sim_pids+=($!)
cat <&6 >"$vm/qmp.log" &
sim_pids+=($!)
echo '{"execute": "qmp_capabilities"}' >&5
: >"$vm/console.log"
: >"$vm/host.log"
# The console stays quiet for the judging (loglevel=3); a panic replays the whole kernel
# log on it first (panic_print=0x20). -d/-D keep a triple fault's reset.
qemu_args=(-accel tcg -cpu max -m 512 -nodefaults -no-reboot -display none
  -kernel "$vm/vmlinuz" -initrd "$vm/initrd.gz"
  -append "console=ttyS0 panic=-1 loglevel=3 panic_print=0x20 molvex.pull_rounds=$pull_rounds"
  -d guest_errors,cpu_reset -D "$vm/qemu-debug.log"
  -serial "file:$vm/console.log"
  -chardev "serial,id=c_uart1,path=${pty[uart1]}" -device isa-serial,chardev=c_uart1,index=1
  -chardev "serial,id=c_uart2,path=${pty[uart2]}" -device isa-serial,chardev=c_uart2,index=2
  -device qemu-xhci,id=xhci,p2=8
  -chardev "pipe,id=mon,path=$vm/monitor" -mon chardev=mon,mode=readline
  -chardev "pipe,id=qmp,path=$vm/qmp" -mon chardev=qmp,mode=control)
# Each adapter in a socket of its own (ports 1-8), back in the same one when plugged again;
# the late ones have their lines and no device until the station's scenario plugs them in.
usb_device() { echo "usb-serial,bus=xhci.0,port=$((${1#ftdi} + 1)),chardev=c_$1,id=$1,serial=K410A${1#ftdi}"; }
for id in "${adapters[@]}"; do
  qemu_args+=(-chardev "serial,id=c_$id,path=${pty[$id]}" -device "$(usb_device "$id")")
done
for id in "${late_adapters[@]}"; do
  qemu_args+=(-chardev "serial,id=c_$id,path=${pty[$id]}")
done

snapshot() {  # what every simulator has received and holds, once the scenario's bytes are in
  sleep 0.3
  for id in "${adapters[@]}" "${late_adapters[@]}" uart1 uart2; do
    stat -c %s "$vm/tr-$id" >"$vm/snaps/$1.$id.size" 2>/dev/null || echo 0 >"$vm/snaps/$1.$id.size"
    cp "$vm/ee-$id.bin" "$vm/snaps/$1.$id.ee" 2>/dev/null
  done
}
# What the round asked of QEMU, and of the simulators around it, and when (ms since the start).
now_ms() { echo $((($(date +%s%N) - start) / 1000000)); }
note() { echo "$(now_ms) $*" >>"$vm/host.log"; }
deleted() { grep -c "\"event\": \"DEVICE_DELETED\", \"data\": {\"device\": \"$1\"" "$vm/qmp.log"; }
stopped() {
  local stat
  stat=$(<"/proc/$1/stat") || return 1
  stat=${stat##*) }
  [ "${stat%% *}" = T ]
}
# QEMU 7.2's usb-serial keeps its chardev's handlers from device_del until the device is
# freed: bytes from the unit read in the main-loop pass that takes it off the bus reach
# it there, and QEMU crashes (usb_wakeup on the NULL bus). So the unit is held still and
# its line left empty while the adapter goes, and let go once QEMU has freed it.
pull_adapter() {  # pull_adapter ID N
  local id=$1 pid=${sim_pid[$1]} before quiet held
  before=$(deleted "$id")
  held=$(now_ms)
  kill -STOP "$pid"
  for _ in $(seq 200); do stopped "$pid" && break; sleep 0.01; done
  stopped "$pid" || note "k410-sim for $id did not stop"
  quiet=$("$line_tool" quiet "${pty[$id]}" 2>&1) || note "the line from k410-sim for $id: ${quiet:-not quiet}"
  echo "device_del $id" >&3
  note "device_del $id, pull $2"
  for _ in $(seq 200); do [ "$(deleted "$id")" -gt "$before" ] && break; sleep 0.05; done
  [ "$(deleted "$id")" -gt "$before" ] || note "no DEVICE_DELETED for $id within 10 s"
  kill -CONT "$pid"
  note "k410-sim for $id going on again, held $(($(now_ms) - held)) ms"
}
# What the unit said while its adapter was out is lost, not kept for the next one.
plug_adapter() {  # plug_adapter ID
  local dropped
  dropped=$("$line_tool" drop "${pty[$1]}" 2>&1)
  echo "device_add $(usb_device "$1")" >&3
  note "device_add $1 (dropped before it: $dropped bytes)"
}
watch_console() {
  local pulls=0 line id
  while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in
      "@@PULL"*)
        id=${line#@@PULL}
        id=${id# }
        [ -n "$id" ] || id=ftdi0
        pulls=$((pulls + 1))
        pull_adapter "$id" "$pulls"
        snapshot "pull$pulls"
        ;;
      "@@PLUG "*) plug_adapter "${line#@@PLUG }" ;;
      "@@UNITOFF "*)
        id=${line#@@UNITOFF }
        kill -USR1 "${sim_pid[$id]}"
        note "the unit on $id taken off its adapter"
        ;;
      "@@NEWUNIT "*)
        id=${line#@@NEWUNIT }
        kill -USR2 "${sim_pid[$id]}"
        note "a new unit connected to $id"
        ;;
      "@@SNAP "*) snapshot "${line#@@SNAP }" ;;
      "@@ALLDONE") break ;;
    esac
  done
}

start=$(date +%s%N)
"$qemu" "${qemu_args[@]}" >"$vm/qemu.out" 2>&1 &
qemu_pid=$!
# The console followed through a FIFO, so that both ends have an id to stop them by.
mkfifo "$vm/console.pipe"
tail -n +1 -F "$vm/console.log" 2>/dev/null >"$vm/console.pipe" &
tail_pid=$!
watch_console <"$vm/console.pipe" &
watcher_pid=$!
timed_out=0
for _ in $(seq $((boot_limit * 10))); do
  kill -0 "$qemu_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$qemu_pid" 2>/dev/null; then
  timed_out=1
  kill "$qemu_pid"
fi
wait "$qemu_pid"
qemu_status=$?
qemu_ran=$qemu_pid
qemu_pid=""
elapsed=$((($(date +%s%N) - start) / 1000000))
sleep 0.5
kill "$watcher_pid" "$tail_pid" 2>/dev/null
watcher_pid=""
tail_pid=""
# One long ended may be forgotten by bash in a long round: nothing to wait for then.
for pid in "${reference_pids[@]}"; do wait "$pid" 2>/dev/null; done
tr -d '\r' <"$vm/console.log" >"$vm/console.txt"
sed -n '/^@@BEGIN kernel-log$/,/^@@END kernel-log$/p' "$vm/console.txt" | sed '1d;$d' >"$vm/kernel.txt"

# --- How QEMU ended: its status or signal, its last SHUTDOWN event, the round's last request.
shutdown_reason=$(grep -o '"event": "SHUTDOWN", "data": {[^}]*}' "$vm/qmp.log" 2>/dev/null | tail -n 1 |
  sed -n 's/.*"reason": "\([^"]*\)".*/\1/p')
if [ "$timed_out" = 1 ]; then
  qemu_end="stopped by this script after $boot_limit s"
elif [ "$qemu_status" -gt 128 ]; then
  qemu_end="QEMU was killed by signal $((qemu_status - 128)) (SIG$(kill -l $((qemu_status - 128)) 2>/dev/null))"
else
  qemu_end="QEMU ended with status $qemu_status"
fi
if [ -n "$shutdown_reason" ]; then
  qemu_end+=", its last event SHUTDOWN ($shutdown_reason)"
else
  qemu_end+=", with no SHUTDOWN event"
fi
grep -q 'Triple fault' "$vm/qemu-debug.log" 2>/dev/null && qemu_end+=", the guest's CPU having triple-faulted"
# Where it crashed, when this machine's kernel log may be read.
crash=$(dmesg 2>/dev/null | grep -F "[$qemu_ran]: segfault" | tail -n 1 | sed 's/^\[[^]]*\] *//')
[ -n "$crash" ] && qemu_end+=" ($crash)"
last_request=""
if read -r at request < <(grep -E '^[0-9]+ device_(del|add) ' "$vm/host.log" | tail -n 1); then
  last_request=", $((elapsed - at)) ms after the round's last request to QEMU ($request)"
fi
powered_off=0
[ "$timed_out$qemu_status$shutdown_reason" = 00guest-shutdown ] && powered_off=1

# --- Judging.
passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
section() { sed -n "/^@@BEGIN $1\$/,/^@@END $1\$/p" "$vm/console.txt" | sed '1d;$d'; }
status_of() { section "$1" | sed -n 's/^@@STATUS //p'; }
says() { section "$1" | grep -qF -- "$2"; }
not_says() { ! section "$1" | grep -qF -- "$2"; }
size_at() { cat "$vm/snaps/$1.$2.size" 2>/dev/null || echo 0; }
# The bytes a simulator received between two snapshots ("" is the start).
segment() {  # segment ID FROM TO
  local from=0
  [ -n "$2" ] && from=$(size_at "$2" "$1")
  local to
  to=$(size_at "$3" "$1")
  tail -c +$((from + 1)) "$vm/tr-$1" | head -c $((to - from))
}
same_bytes() { cmp -s <(segment "$1" "$2" "$3") "$vm/tr-ref-$4"; }
# The EE in the factory image: every cell the reference run set holds the reference's
# value (a unit run before keeps what lies past a shorter text's end, as a real one would).
same_ee() {
  local ee=$vm/snaps/$1.$2.ee ref=$vm/ee-ref-$3.bin
  [ -s "$ee" ] || return 1
  ! comm -12 <(cmp -l "$vm/ee-default.bin" "$ref" | awk '{ print $1 }' | sort) \
             <(cmp -l "$ee" "$ref" | awk '{ print $1 }' | sort) | grep -q .
}
# The texts of a segment, one a line (the simulator splits them at CR or LF).
texts() { segment "$@" | tr '\r' '\n' | grep -v '^$'; }
success_message="K410 Ssuccessfully initialized."

if [ "$timed_out" = 1 ]; then
  echo "test-real-serial: the VM did not finish within $boot_limit s (console: $vm/console.txt)" >&2
fi
if ! grep -q '^@@BOOTED' "$vm/console.txt"; then
  echo "test-real-serial: the VM did not boot ($qemu_end):" >&2
  tail -n 20 "$vm/qemu.out" "$vm/console.txt" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
if ! grep -q '^@@ALLDONE' "$vm/console.txt"; then
  {
    echo "test-real-serial: the VM ended after $elapsed ms, before its last scenario$last_request: $qemu_end."
    echo "  The guest's console ends ($vm/console.txt):"
    tail -n 12 "$vm/console.txt" | sed 's/^/    /'
    if [ -s "$vm/qemu.out" ]; then
      echo "  QEMU said ($vm/qemu.out):"
      tail -n 5 "$vm/qemu.out" | sed 's/^/    /'
    fi
  } >&2
fi
check "the guest reached its last scenario" grep -q '^@@ALLDONE' "$vm/console.txt"
check "QEMU ended with the guest's power-off" test "$powered_off" = 1
check "no scenario stopped short" bash -c "! grep -q '^@@FATAL' '$vm/console.txt'"
grep '^@@FATAL' "$vm/console.txt" >&2
for n in 0 1 2 3; do
  check "ttyUSB$n is the adapter in socket $((n + 1))" grep -qx "@@ADAPTER ttyUSB$n K410A$n" "$vm/console.txt"
done

# Names a station can rely on.
for n in 0 1 2 3; do
  check "--list-ports names ttyUSB$n by what sysfs says" \
    bash -c "grep -x 'COM$((65 + n))  /dev/ttyUSB$n  .*' <<<\"\$1\" | grep 'serial number K410A$n, driver ftdi_sio, USB 0403:6001 at usb 1-$((n + 1))\$'" \
    _ "$(section list-ports)"
done
check "--list-ports names the 16550s and their driver" \
  bash -c "grep -qx 'COM2  /dev/ttyS1  driver serial' <<<\"\$1\" && grep -qx 'COM3  /dev/ttyS2  driver serial' <<<\"\$1\"" \
  _ "$(section list-ports)"

# Low latency while held, the adapter's own setting back after.
check "latency timer 16 before the run" grep -qx '@@LATENCY before 16' "$vm/console.txt"
check "latency timer 1 while the tool holds the port" grep -qx '@@LATENCY held 1' "$vm/console.txt"
check "latency timer 16 again after the run" grep -qx '@@LATENCY after 16' "$vm/console.txt"

# Factory runs through the FTDI adapter and the 16550s: the same bytes as on a pseudo-terminal.
for run in ftdi-run:ftdi1:VM-FTDI uart-run:uart1:VM-UART uart-9600:uart2:VM-9600; do
  IFS=: read -r name id serial <<<"$run"
  check "$name succeeds" test "$(status_of "$name")" = 0
  check "$name ends in the success message" says "$name" "$success_message"
  check "$name: the unit received the same bytes as on a pseudo-terminal" same_bytes "$id" "" "$name" "$serial"
  check "$name: the EE ends in the factory image" same_ee "$name" "$id" "$serial"
done
check "uart-9600 tried 38400 first" says uart-9600 "Connecting at 38400 baud"
check "uart-9600 connected at 9600" says uart-9600 "Connecting at 9600 baud"
check "the second program at a held adapter is refused" test "$(status_of second-program)" != 0
check "the refusal names the holder" says second-program "/dev/ttyUSB1 is held by another program: "
check "the refusal names the holding program" \
  bash -c "grep -q 'held by another program: .*k410-init' <<<\"\$1\"" _ "$(section second-program)"

# The adapter pulled out at each step, MOLVEX_VM_PULL_ROUNDS times over (the later
# rounds' blocks end in -r2, -r3, ...).
previous=uart-9600
pull=0
for round in $(seq "$pull_rounds"); do
  suffix=""
  [ "$round" = 1 ] || suffix=-r$round
  # A device lost before the reset is a lost device in the log, whatever the step.
  for step in connect:'*IDN?':device-lost service-pause:'DAC 99,0':device-lost \
              equipment-wait:'equip?':device-lost download:'!!READ':device-lost \
              upload:'!!WRITE':device-lost read-back:'!!READ':device-lost reset:'*RST':success; do
    IFS=: read -r name text outcome <<<"$step"
    pull=$((pull + 1))
    block=pull-$name$suffix
    if [ "$name" = reset ]; then
      # Written and read back: the run stands, and says that the reset may not have reached the unit.
      check "$block: the run stands, written and read back" test "$(status_of "$block")" = 0
      check "$block: says the reset may not have reached the unit" says "$block" "The reset and reboot may not have reached it."
    else
      check "$block: no success" test "$(status_of "$block")" != 0
      check "$block: no success message" not_says "$block" "$success_message"
    fi
    check "$block: the cause names the removed device" says "$block" "The device /dev/ttyUSB0 was removed or the unit hung up."
    check "$block: the adapter was pulled" says "$block" "pulled: yes"
    check "$block: no write reached the driver after the removal" says "$block" "writes after the pull: 0"
    check "$block: the unit's last text is the one under way" \
      bash -c "[[ \"\$(tail -n 1 <<<\"\$1\")\" == \"\$2\"* ]]" _ "$(texts ftdi0 "$previous" "$block")" "$text"
    check "$block: nothing reached the unit after the removal" \
      test "$(size_at "pull$pull" ftdi0)" = "$(size_at "$block" ftdi0)"
    check "$block: the station log's line says what became of the run" \
      bash -c "grep -q '^@@LOG .*\"outcome\":\"$outcome\"' <<<\"\$1\" && grep -q '^@@LOG .*/dev/ttyUSB0' <<<\"\$1\"" \
      _ "$(section "$block")"
    check "gone-$name$suffix: --list-ports no longer lists COM65" not_says "gone-$name$suffix" "COM65 "
    check "back-$name$suffix: --list-ports lists COM65 on the same socket again" says "back-$name$suffix" "COM65  /dev/ttyUSB0  "
    check "back-$name$suffix: ... serial number and socket as before" bash -c "grep -q '^COM65  .*serial number K410A0, driver ftdi_sio, USB 0403:6001 at usb 1-1\$' <<<\"\$1\"" _ "$(section "back-$name$suffix")"
    previous=$block
  done
done
# What the log says of what was done, step by step.
cells() { section "pull-$1" | sed -n 's/^@@LOG .*"cells_written":\([0-9]*\).*/\1/p'; }
check "before the upload no cell was written" \
  bash -c 'for s in connect service-pause equipment-wait download; do [ "$1" = 0 ] || exit 1; shift; done' \
  _ "$(cells connect)" "$(cells service-pause)" "$(cells equipment-wait)" "$(cells download)"
whole=$(section ftdi-run | sed -n 's/^@@LOG .*"cells_written":\([0-9]*\).*/\1/p')
check "the pulled upload wrote fewer cells than a whole run" bash -c '[ "$1" -lt "$2" ]' _ "$(cells upload)" "$whole"
check "after-replug: the next run on the adapter succeeds" test "$(status_of after-replug)" = 0
check "after-replug: its EE ends in the factory image" same_ee after-replug ftdi0 VM-BACK

# Four adapters on one controller.
check "--batch over four adapters succeeds" test "$(status_of batch)" = 0
for n in 0 1 2 3; do
  check "--batch: the unit on COM$((65 + n)) ends in the factory image" same_ee batch "ftdi$n" "VM-B$((n + 1))"
done
# The two adapters no run used before: their units start from the same EE as the reference's.
for n in 2 3; do
  check "--batch: the unit on COM$((65 + n)) received the same bytes as on a pseudo-terminal" \
    same_bytes "ftdi$n" "" batch "VM-B$((n + 1))"
done

# The monitor, then its adapter pulled.
check "k410-monitor polled before the pull" bash -c "[ \$(grep -c '^ *[0-9]' <<<\"\$1\") -ge 3 ]" _ "$(section monitor)"
check "k410-monitor says the unit is gone" says monitor "lost the K410 on COM67"
check "k410-monitor ends with status 1" test "$(status_of monitor)" = 1
check "k410-monitor claims no LOCAL" not_says monitor "LOCAL"
check "the unit heard no LOCAL" bash -c "! grep -qx LOCAL <<<\"\$1\"" _ "$(texts ftdi2 batch monitor)"

# The station: every arrival, both ways, ran its unit once with the counter's next number;
# the units left in their slots were not run again; no byte went to a port no slot names.
station_lines() { section station | grep -v '^@@'; }
check "station: Ctrl+C ends it with every unit served a success" test "$(status_of station)" = 0
check "station: ten units passed" test "$(station_lines | grep -c ' PASS ')" = 10
check "station: the counter's numbers VM-ST-001..010, each once" \
  test "$(station_lines | grep -o ' PASS VM-ST-[0-9]*' | sort | tr -d '\n')" \
       = "$(printf ' PASS VM-ST-%03d' $(seq 10))"
# The late adapters' ttyUSB numbers are the kernel's choice: their slots name sockets.
for slot in 1:COM65:2 2:COM66:2 3:COM67:1 4:COM[67][0-9]:1 5:COM[67][0-9]:1 6:COM[67][0-9]:1 7:COM[67][0-9]:1 8:COM2:1; do
  IFS=: read -r name port times <<<"$slot"
  check "station: slot $name passed $times times, on $port" \
    test "$(station_lines | grep -c "Slot $name  *$port  *PASS ")" = "$times"
done
check "station: slot 1 showed its socket empty after its first unit" \
  bash -c "sed -n '/Slot 1 .* PASS /,\$p' <<<\"\$1\" | grep -q 'Slot 1  *-  '" _ "$(station_lines)"
check "station: slot 2 showed its unit gone after its first unit" \
  bash -c "sed -n '/Slot 2 .* PASS /,\$p' <<<\"\$1\" | grep -q 'Slot 2  *COM66  *waiting for a unit'" _ "$(station_lines)"
for unit in ftdi0:2 ftdi1:2 ftdi2:1 ftdi4:1 ftdi5:1 ftdi6:1 ftdi7:1 uart1:1; do
  IFS=: read -r id times <<<"$unit"
  check "station: the units on $id were reset $times times, once a run" \
    test "$(texts "$id" station-before station | grep -c '^\*RST')" = "$times"
done
check "station: the new unit on ftdi1 came on the adapter that stayed" \
  grep -qx '# k410-sim: new unit connected' <(texts ftdi1 station-before station)
for id in ftdi3 uart2; do
  check "station: no byte to $id, which no slot names" test "$(size_at station-before "$id")" = "$(size_at station "$id")"
done
runs=$(section station | grep '^@@RUN ')
check "station: ten log lines, each a success" test "$(grep -c '"outcome":"success"' <<<"$runs")" = 10
for slot in 1:0:1-1 2:1:1-2 3:2:1-3 4:4:1-5 5:5:1-6 6:6:1-7 7:7:1-8; do
  IFS=: read -r name n place <<<"$slot"
  check "station: the log lines of slot $name name its adapter" \
    bash -c "grep '\"slot\":\"$name\"' <<<\"\$1\" | grep -q '\"adapter_driver\":\"ftdi_sio\".*\"adapter_serial\":\"K410A$n\",\"adapter_place\":\"usb $place\",\"serial_source\":\"counter\"'" \
    _ "$runs"
done

check "station: the log line of slot 8 names the UART's COM2" \
  bash -c "grep '\"slot\":\"8\"' <<<\"\$1\" | grep -q '\"port\":\"COM2\"'" _ "$runs"

echo "real-driver round: the VM ran for $elapsed ms ($qemu_end); kernel $version; files in $vm" >&2
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
