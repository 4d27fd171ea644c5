#!/usr/bin/env bash
# Reduces four detector images as a SLURM job array on a real single-node
# cluster started here (munged, slurmctld and slurmd on 127.0.0.1, everything
# in a temporary folder), then compares every task's result with a direct run.
#
#   slurm_array_test.sh BIN_DIR     (BIN_DIR holds dravone-batch and dravone-convert)
#
# Exit 0 passed, 1 failed, 77 skipped (not root: the daemons need it).
set -uo pipefail

BIN=$(cd "${1:?usage: slurm_array_test.sh BIN_DIR}" && pwd)
TIMEOUT=${SLURM_TEST_TIMEOUT:-180}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the SLURM array test starts munged, slurmctld and slurmd and must run as root"
  exit 77
fi
for tool in munged slurmctld slurmd sbatch sinfo scancel; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAILED: $tool is missing; scripts/install-deps.sh installs slurm-wlm and munge"
    exit 1
  fi
done

T=$(mktemp -d /tmp/dravone-slurm.XXXXXX)
chmod 700 "$T"
PIDS=()
export SLURM_CONF=$T/slurm.conf HOME=$T/home XDG_CONFIG_HOME=$T/home/.config
mkdir -p "$T/home" "$T/munge" "$T/state" "$T/spool" "$T/images" "$T/out" "$T/direct"

fail() {
  echo "FAILED: $*"
  for log in slurmctld.log slurmd.log munged.log; do
    [ -f "$T/$log" ] && { echo "--- last lines of $log"; tail -n 15 "$T/$log"; }
  done
  exit 1
}

# Always: cancel what is left, stop the daemons by their process ids, remove the folder.
cleanup() {
  local status=$?
  [ -f "$SLURM_CONF" ] && timeout 10 scancel --quiet --user="$(id -un)" >/dev/null 2>&1
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    kill -TERM "${PIDS[i]}" 2>/dev/null
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$T"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A TCP port nobody listens on, away from the usual ones.
free_port() {
  local p
  for _ in $(seq 100); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
  return 1
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# --- munge: its own key and socket
dd if=/dev/urandom of="$T/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$T/munge/munge.key"
munged --foreground --force --key-file="$T/munge/munge.key" --socket="$T/munge/munge.socket" \
  --pid-file="$T/munge/munged.pid" --log-file="$T/munged.log" --seed-file="$T/munge/seed" \
  >>"$T/munged.log" 2>&1 &
PIDS+=($!)
wait_for 20 test -S "$T/munge/munge.socket" || fail "munged did not start"

# --- slurm.conf: the node as slurmd sees it, on the loopback address
NODE=$(slurmd -C | head -n 1)
NODENAME=$(sed -n 's/^NodeName=\([^ ]*\).*/\1/p' <<<"$NODE")
[ -n "$NODENAME" ] || fail "slurmd -C told no node: $NODE"
CTLD_PORT=$(free_port) || fail "no free port"
SLURMD_PORT=$(free_port) || fail "no free port"
[ "$CTLD_PORT" != "$SLURMD_PORT" ] || SLURMD_PORT=$((CTLD_PORT + 1))
cat >"$SLURM_CONF" <<EOF
ClusterName=dravonetest
SlurmctldHost=$NODENAME(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$T/munge/munge.socket
StateSaveLocation=$T/state
SlurmdSpoolDir=$T/spool/%n
SlurmctldPidFile=$T/slurmctld.pid
SlurmdPidFile=$T/slurmd.pid
SlurmctldLogFile=$T/slurmctld.log
SlurmdLogFile=$T/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
$NODE NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$NODENAME Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -c -f "$SLURM_CONF" >>"$T/slurmctld.log" 2>&1 &
PIDS+=($!)
slurmd -D -N "$NODENAME" -f "$SLURM_CONF" >>"$T/slurmd.log" 2>&1 &
PIDS+=($!)
node_idle() { sinfo -h -N -o %t | grep -qx idle; }
wait_for 60 node_idle || fail "the node did not become idle ($(sinfo -h -N -o %t 2>&1))"
echo "cluster up: node $NODENAME, slurmctld port $CTLD_PORT, slurmd port $SLURMD_PORT"

# --- four detector images (Surfer grids turned into grid files) and their list
for k in 0 1 2 3; do
  awk -v s="$k" 'BEGIN { nx = 16; ny = 12
    print "DSAA"; print nx, ny; print 0, nx - 1; print 0, ny - 1; print 0, 100
    for (j = 0; j < ny; j++) {
      l = ""
      for (i = 0; i < nx; i++) {
        l = l sprintf("%g", (s * 37 + i * 11 + j * 5) % 23 + 0.25 * s)
        if (i % 10 == 9 || i == nx - 1) { print l; l = "" } else l = l " "
      }
      print ""
    }
  }' >"$T/images/det$k.grd"
  "$BIN/dravone-convert" --from surfer "$T/images/det$k.grd" "$T/images/det$k.2D" ||
    fail "could not make image $k"
  echo "$T/images/det$k.2D" >>"$T/files.txt"
done
cat >"$T/reduce.seq" <<'EOF'
; one reduction for every detector image
openspectre[2,file$,"IMG"];
Smooth2D[IMG,3,S];
scalMult2D[gain,S,R];
saveToASCII2D[R,base$,"reduced ",base$];
EOF

# --- the job array
cat >"$T/reduce.sbatch" <<EOF
#!/bin/bash
#SBATCH --job-name=dravone-reduce
#SBATCH --output=$T/slurm-%A_%a.out
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
echo "array task \$SLURM_ARRAY_TASK_ID of job \$SLURM_ARRAY_JOB_ID on \$(hostname)"
exec "$BIN/dravone-batch" --workdir "$T/out" --set gain=2.5 \\
  --each "$T/files.txt" --index "\$SLURM_ARRAY_TASK_ID" "$T/reduce.seq"
EOF
cd "$T" || fail "no folder"
timeout "$TIMEOUT" sbatch --wait --array=0-3 "$T/reduce.sbatch"
submitted=$?
for out in "$T"/slurm-*_*.out; do
  [ -f "$out" ] || continue
  echo "--- $(basename "$out")"
  cat "$out"
done
[ $submitted -eq 0 ] || fail "sbatch --wait ended with status $submitted"

# --- every result equals a direct run
for k in 0 1 2 3; do
  "$BIN/dravone-batch" --workdir "$T/direct" --set gain=2.5 --set "file=text:$T/images/det$k.2D" \
    --set "base=text:det$k" "$T/reduce.seq" >/dev/null || fail "direct run of det$k failed"
  [ -s "$T/direct/det$k" ] || fail "the direct run wrote no det$k"
  cmp "$T/out/det$k" "$T/direct/det$k" || fail "array task $k differs from the direct run"
  grep -q "1 passed, 0 failed" "$T"/slurm-*_"$k".out || fail "task $k reported no pass"
done
echo "PASSED: 4 array tasks, each result equal to its direct run"
