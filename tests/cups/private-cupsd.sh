#!/bin/sh
# private-cupsd.sh: runs a command against a spooler of its own, then stops the spooler.
#
#   tests/cups/private-cupsd.sh COMMAND [ARGS...]
#   tests/cups/private-cupsd.sh BUILD_DIR      runs BUILD_DIR/tests/cups/cups_tests
#
# Sets up a cupsd under a temporary directory (its own configuration, spool and unix socket, and no
# network port; the machine's own spooler, if any, is not touched), run by the user who runs the
# script, root or not, with two queues whose backend captures each job:
# a raw queue, and one that renders text to PDF on A4 paper through the spooler's own filters, as
# an office printer's queue does. COMMAND runs with:
#   CUPS_SERVER         the private spooler's socket
#   CUPS_SERVERROOT     the private spooler's configuration, so that the machine's own lpoptions
#                       and client.conf are not read
#   ORBIQUIL_CUPS_QUEUE the raw queue, also the spooler's default destination
#   ORBIQUIL_CUPS_OUT   where each job of the raw queue lands: job-ID.bin (its bytes, complete
#                       once it appears) and job-ID.type (its content type)
#   ORBIQUIL_CUPS_PDF_QUEUE, ORBIQUIL_CUPS_PDF_OUT   the PDF queue, and where its jobs land
#   ORBIQUIL_CUPSD_PID  the spooler's process, for a test that stops it (SIGSTOP) for a while
# The script exits with COMMAND's status. ORBIQUIL_CUPS_KEEP=1 keeps the directory for a look.
set -eu

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...] | BUILD_DIR" >&2
  exit 2
fi
if [ $# -eq 1 ] && [ -d "$1" ]; then
  set -- "$1/tests/cups/cups_tests"
fi

PATH="$PATH:/usr/sbin:/sbin"
export PATH

# Run by root, cupsd runs its backends and filters as lp; run by another user, as that user.
root=no
[ "$(id -u)" -eq 0 ] && root=yes

if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1 ||
   ! [ -e /usr/lib/cups/filter/texttopdf ] || ! command -v pdfinfo >/dev/null 2>&1; then
  echo "private-cupsd: the spooler is not installed: tools/install-deps --test installs it" \
       "(cups cups-client cups-filters poppler-utils)" >&2
  exit 1
fi

QUEUE=orbiquil-capture
PDF_QUEUE=orbiquil-pdf
D=$(mktemp -d /tmp/orbiquil-cups-XXXXXX)
CUPSD_PID=

stop() {
  status=$?
  if [ -n "$CUPSD_PID" ]; then
    kill -TERM "$CUPSD_PID" 2>/dev/null || true
    kill -CONT "$CUPSD_PID" 2>/dev/null || true  # a test may have left it stopped
    wait "$CUPSD_PID" 2>/dev/null || true
    CUPSD_PID=
  fi
  if [ "${ORBIQUIL_CUPS_KEEP:-0}" = 1 ]; then
    echo "private-cupsd: kept $D" >&2
  else
    rm -rf "$D"
  fi
  exit "$status"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The backend must reach $D and write to the out directories: as lp, when root runs the script,
# they are lp's (and the jobs it captures are removed by root at the end).
chmod 755 "$D"
mkdir -p "$D/etc" "$D/spool/tmp" "$D/log" "$D/cache" "$D/state" "$D/run" "$D/out" "$D/out-pdf" \
  "$D/bin/backend"
if [ $root = yes ]; then
  chown lp "$D/out" "$D/out-pdf"
fi

# The stock helpers, except for the backends, which are ours.
for entry in /usr/lib/cups/*; do
  [ "$(basename "$entry")" = backend ] || ln -s "$entry" "$D/bin/"
done
for entry in /usr/lib/cups/backend/*; do
  ln -s "$entry" "$D/bin/backend/"
done
# CUPS runs no filter for a raw queue, so a file: device would stay empty: this backend writes
# the job itself, with its content type beside it.
cat > "$D/bin/backend/capture" <<'EOF'
#!/bin/sh
[ $# -eq 0 ] && { echo 'direct capture "Unknown" "Capture job data to a file"'; exit 0; }
dir="${DEVICE_URI#capture:}"; tmp="$dir/.job-$1.part"
if [ -n "${6:-}" ]; then cat -- "$6" > "$tmp"; else cat > "$tmp"; fi || exit 1
printf '%s\n' "${CONTENT_TYPE:-}" > "$dir/job-$1.type" || exit 1
mv -f -- "$tmp" "$dir/job-$1.bin"
EOF
chmod 755 "$D/bin/backend/capture"

cat > "$D/etc/cups-files.conf" <<EOF
ServerRoot $D/etc
ServerBin $D/bin
RequestRoot $D/spool
TempDir $D/spool/tmp
CacheDir $D/cache
StateDir $D/state
AccessLog $D/log/access_log
ErrorLog $D/log/error_log
PageLog $D/log/page_log
Printcap $D/run/printcap
FileDevice Yes
User lp
Group lp
SystemGroup root
EOF

cat > "$D/etc/cupsd.conf" <<EOF
Listen $D/run/cups.sock
Browsing No
DefaultAuthType None
WebInterface No
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cupsd -t -c "$D/etc/cupsd.conf" -s "$D/etc/cups-files.conf" >"$D/log/check" 2>&1 || {
  cat "$D/log/check" >&2
  exit 1
}
cupsd -f -c "$D/etc/cupsd.conf" -s "$D/etc/cups-files.conf" &
CUPSD_PID=$!

CUPS_SERVER="$D/run/cups.sock"
CUPS_SERVERROOT="$D/etc"
export CUPS_SERVER CUPS_SERVERROOT
# Only the private spooler decides the default destination.
unset LPDEST PRINTER || true

tries=0
until lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$CUPSD_PID" 2>/dev/null; then
    echo "private-cupsd: the spooler did not start" >&2
    cat "$D/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.05
done

# No -m: a queue without a driver is raw, and says nothing about it.
lpadmin -p "$QUEUE" -E -v "capture:$D/out"
lpadmin -d "$QUEUE"

# A PDF printer: text becomes PDF through the filters' text filter, on A4 with a quarter-inch
# margin at the sides, and the backend captures the PDF.
cat > "$D/pdf-printer.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ORBIPDF.PPD"
*Manufacturer: "Orbiquil tests"
*Product: "(PDF capture)"
*ModelName: "PDF capture"
*ShortNickName: "PDF capture"
*NickName: "PDF capture"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 36 594 756"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
EOF
# lpadmin says that drivers are deprecated; the queue works all the same.
lpadmin -p "$PDF_QUEUE" -E -v "capture:$D/out-pdf" -P "$D/pdf-printer.ppd" 2>"$D/log/lpadmin-pdf" || {
  cat "$D/log/lpadmin-pdf" >&2
  exit 1
}

ORBIQUIL_CUPS_QUEUE=$QUEUE
ORBIQUIL_CUPS_OUT=$D/out
ORBIQUIL_CUPS_PDF_QUEUE=$PDF_QUEUE
ORBIQUIL_CUPS_PDF_OUT=$D/out-pdf
ORBIQUIL_CUPSD_PID=$CUPSD_PID
export ORBIQUIL_CUPS_QUEUE ORBIQUIL_CUPS_OUT ORBIQUIL_CUPS_PDF_QUEUE ORBIQUIL_CUPS_PDF_OUT ORBIQUIL_CUPSD_PID

set +e
"$@"
status=$?
set -e
exit "$status"
