# The simulated host of each road for the Windows checks, so that one set of
# steps can run a scenario on either road:
#   aspi         Windows 98 mode: our WNASPI32.DLL beside the program reads
#                the drive description beside it;
#   passthrough  NT mode (Wine's default): Wine's own pass-through reaches
#                the same virtual drives through the preload library
#                (sim/passthrough_host), which answers SG_IO on the drives'
#                device files; the drives' CD-ROM interfaces are registered
#                in the prefix.
# Both keep the same state files and write the same trace file
# (odflash-trace.txt beside the description), the pass-through host naming
# its requests SG_IO where the ASPI layer writes SC_EXEC_SCSI_CMD.
#
# Source it after scripts/wine-env.sh (or scripts/e2e/lib.sh), then:
#   host_road_prepare ROAD DIR   the host for DIR/odflash-drives.txt
#   host_road_env ROAD DIR       VAR=value lines a program of the road starts
#                                with (for env), WINEDLLOVERRIDES among them
#                                where the road needs entries of its own
#   host_road_clear              no CD-ROM interface left in the prefix
#   host_road_exec_lines TRACE   the commands the drives received, one a line,
#                                as "ha=H target=T flags=0xFF cdb=... len=N
#                                status=0xSS", whichever road they came by
#
# The Wine server must run before a pass-through program starts, and without
# the preload library: host_road_prepare starts it.

host_road_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ -n "${odflash_native_dir:-}" ] || source "$host_road_dir/../wine-env.sh"

host_road_layer="$odflash_mingw_dir/sim/aspi_dll/WNASPI32.DLL"
host_road_preload="$odflash_native_dir/sim/passthrough_host/libodflash-sim-passthrough.so"
host_road_cdroms="$odflash_native_dir/sim/passthrough_host/odflash-sim-cdroms"

# A Unix path as Windows programs name it (Wine's drive Z: is /).
host_road_winpath() { echo "Z:${1//\//\\}"; }

# host_road_registry FILE: imports a registry file into the prefix.
host_road_registry() {
  odflash_wine 60 regedit /S "$(host_road_winpath "$1")" >/dev/null 2>&1
}

host_road_prepare() {
  local road="$1" dir="$2"
  case "$road" in
    aspi)
      cp "$host_road_layer" "$dir/WNASPI32.DLL"
      ;;
    passthrough)
      # The server first, without the preload library.
      timeout -k 5 30 wineserver -p 600 >/dev/null 2>&1
      "$host_road_cdroms" setup "$dir/odflash-drives.txt" "$WINEPREFIX/dosdevices" \
        "$dir/cdroms.reg" >"$dir/cdroms.txt" 2>&1 || { cat "$dir/cdroms.txt"; return 1; }
      host_road_registry "$dir/cdroms.reg"
      ;;
    *)
      echo "unknown road $road" >&2
      return 1
      ;;
  esac
}

host_road_env() {
  local road="$1" dir="$2"
  if [ "$road" = passthrough ]; then
    echo "LD_PRELOAD=$host_road_preload"
    echo "ODFLASH_SIM_DRIVES=$dir/odflash-drives.txt"
  else
    # Our WNASPI32.DLL beside the program instead of Wine's own.
    echo "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}wnaspi32=n"
  fi
}

host_road_clear() {
  local scratch
  scratch="$(mktemp -d)"
  "$host_road_cdroms" clear "$WINEPREFIX/dosdevices" "$scratch/clear.reg" && host_road_registry "$scratch/clear.reg"
  rm -rf "$scratch"
}

host_road_exec_lines() {
  [ -f "$1" ] || return 0
  sed -n -E 's/^(SC_EXEC_SCSI_CMD|SG_IO) (ha=[0-9]+) (target=[0-9]+) lun=[0-9]+ (flags=0x[0-9A-F]+) (cdb=[0-9A-F]+) (len=[0-9]+) (status=0x[0-9A-F]+) .*/\2 \3 \4 \5 \6 \7/p' "$1"
}
