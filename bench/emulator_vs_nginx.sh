#!/usr/bin/env bash
# Upload and download throughput of lumora-emulator against nginx, both over
# TLS on loopback with curl as the client, in one run; prints both, the
# ratios and the emulator's peak memory.
#
#   bench/emulator_vs_nginx.sh [BUILD_DIR]      (default: build)
#   SIZE_MB=1024 by default; NO_INSTALL=1 skips installing nginx when missing.
#
# Targets: emulator >= 0.7 of nginx each way; peak memory < 64 MiB while the
# 1 GiB upload runs.
set -euo pipefail

build=${1:-build}
emu="$build/bin/lumora-emulator"
size_mb=${SIZE_MB:-1024}
[ -x "$emu" ] || { echo "no $emu: build first" >&2; exit 1; }
for tool in curl openssl md5sum; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

nginx_bin=$(command -v nginx || true)
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ] && [ "${NO_INSTALL:-0}" != 1 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "bench: installing nginx (comparison only)"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nginx >/dev/null
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
fi
[ -x "$nginx_bin" ] || { echo "nginx is not available" >&2; exit 1; }

work=$(mktemp -d /tmp/lumora-bench-XXXXXX)
emu_pid=""
nginx_pid=""
cleanup() {
  [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "bench: making a ${size_mb} MiB file"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/big.bin"
size=$(stat -c %s "$work/big.bin")
md5=$(md5sum "$work/big.bin" | cut -d' ' -f1)
MD5=${md5^^}

# --- emulator --------------------------------------------------------------
"$emu" --data "$work/emu" --demo > "$work/emu.out" 2>&1 &
emu_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/emu.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/emu.out" || { cat "$work/emu.out"; exit 1; }
host() { grep "^$1 " "$work/emu.out" | cut -d' ' -f2; }
ca="$work/emu/tls/ca.pem"
ssl_host=$(host orvane_api_ssl_host)
fam_host=$(host orvane_api_host)
api_host=$(host api_host)
xml() { sed -n "s:.*<$1>\([^<]*\)</$1>.*:\1:p"; }
login=$(curl -s --cacert "$ca" "$ssl_host/userLogin.action?loginName=demo&password=demo123&clientType=FAMILY_PC&version=1.0.0.1&clientSn=")
key=$(echo "$login" | xml sessionKey)
secret=$(echo "$login" | xml sessionSecret)
[ -n "$key" ] || { echo "sign-in failed: $login" >&2; exit 1; }
http_date() { LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S GMT'; }
sign() {  # operate uri date
  printf 'SessionKey=%s&Operate=%s&RequestURI=%s&Date=%s' "$key" "$1" "$2" "$3" |
    openssl dgst -sha1 -hmac "$secret" | awk '{print $NF}'
}
signed() {  # method url uri [extra curl args...]
  local method=$1 url=$2 uri=$3; shift 3
  local d; d=$(http_date)
  curl -s --http1.1 --cacert "$ca" -X "$method" -H "SessionKey: $key" -H "Signature: $(sign "$method" "$uri" "$d")" \
    -H "Date: $d" "$@" "$url"
}

created=$(signed GET "$fam_host/family/file/createFamilyFile.action?familyId=300001&parentId=&fileName=big.bin&fileSize=$size&fileMd5=$MD5&resumePolicy=1&isLog=0" /family/file/createFamilyFile.action)
upload_id=$(echo "$created" | xml uploadFileId)
upload_url=$(echo "$created" | xml fileUploadUrl)
commit_url=$(echo "$created" | xml fileCommitUrl)
[ -n "$upload_id" ] || { echo "create failed: $created" >&2; exit 1; }
uri_of() { echo "/${1#*//*/}"; }

echo "bench: emulator upload"
d=$(http_date)
emu_up=$(curl -s --http1.1 --cacert "$ca" -o /dev/null -w '%{speed_upload}' -T "$work/big.bin" -H 'Expect:' \
  -H "SessionKey: $key" -H "Signature: $(sign PUT "$(uri_of "$upload_url")" "$d")" -H "Date: $d" \
  -H "FamilyId: 300001" -H "UploadFileId: $upload_id" -H "Tessel-UploadFileRange: bytes=0-" -H "ResumePolicy: 1" \
  -H "Content-Type: application/octet-stream" "$upload_url&clientType=FAMILY_PC&version=1.0.0.1")
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$emu_pid/status")
committed=$(signed POST "$commit_url" "$(uri_of "$commit_url")" -X GET -H "FamilyId: 300001" -H "UploadFileId: $upload_id" -H "IsLog: 0")
file_id=$(echo "$committed" | xml id)
[ "$(echo "$committed" | xml md5)" = "$md5" ] || { echo "commit failed: $committed" >&2; exit 1; }

echo "bench: emulator download"
addr_headers="$work/addr.h"
addr=$(signed GET "$api_host/api/getFileDownloadUrl.action?fileId=$file_id&dt=1&corpId=300001&flag=1&coshareId=" \
  /api/getFileDownloadUrl.action -D "$addr_headers")
dl_url=$(echo "$addr" | sed -n 's/.*"fileDownloadUrl":"\([^"]*\)".*/\1/p')
dl_date=$(sed -n 's/^Date: \(.*\)\r$/\1/p' "$addr_headers")
emu_down=$(curl -s --http1.1 --cacert "$ca" -o "$work/emu.dl" -w '%{speed_download}' \
  -H "SessionKey: $key" -H "Signature: $(sign GET "$dl_url" "$dl_date")" -H "Date: $dl_date" \
  "$dl_url&clientType=FAMILY_PC&version=1.0.0.1")
[ "$(md5sum "$work/emu.dl" | cut -d' ' -f1)" = "$md5" ] || { echo "emulator download differs" >&2; exit 1; }
rm -f "$work/emu.dl"
kill "$emu_pid"; wait "$emu_pid" 2>/dev/null || true; emu_pid=""

# --- nginx -----------------------------------------------------------------
mkdir -p "$work/nginx/logs" "$work/nginx/www/up" "$work/nginx/tmp"
cp "$work/big.bin" "$work/nginx/www/big.bin"
port=$(( (RANDOM % 20000) + 30000 ))
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"   # workers must reach the private work folder
cat > "$work/nginx/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_max_body_size 0;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/emu/tls/server.pem;
    ssl_certificate_key $work/emu/tls/server.key;
    root $work/nginx/www;
    location /up/ { dav_methods PUT; create_full_put_path on; }
  }
}
EOF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/logs/stderr" &
nginx_pid=$!
for _ in $(seq 50); do curl -s --cacert "$ca" -o /dev/null "https://127.0.0.1:$port/big.bin" -r 0-0 && break; sleep 0.1; done

echo "bench: nginx upload"
ng_up=$(curl -s --http1.1 --cacert "$ca" -o /dev/null -w '%{speed_upload}' -T "$work/big.bin" -H 'Expect:' \
  "https://127.0.0.1:$port/up/big.bin")
echo "bench: nginx download"
ng_down=$(curl -s --http1.1 --cacert "$ca" -o "$work/ng.dl" -w '%{speed_download}' "https://127.0.0.1:$port/big.bin")
[ "$(md5sum "$work/ng.dl" | cut -d' ' -f1)" = "$md5" ] || { echo "nginx download differs" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1; }
[ "$(md5sum "$work/nginx/www/up/big.bin" | cut -d' ' -f1)" = "$md5" ] || { echo "nginx upload differs" >&2; exit 1; }

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo
echo "file: $size bytes over TLS on loopback (curl, HTTP/1.1)"
printf "%-10s %14s %14s %8s\n" "" "emulator MiB/s" "nginx MiB/s" "ratio"
printf "%-10s %14s %14s %8s\n" upload "$(mib "$emu_up")" "$(mib "$ng_up")" "$(ratio "$emu_up" "$ng_up")"
printf "%-10s %14s %14s %8s\n" download "$(mib "$emu_down")" "$(mib "$ng_down")" "$(ratio "$emu_down" "$ng_down")"
echo "emulator peak memory after the upload: $((peak_kb / 1024)) MiB (VmHWM)"
echo "targets: ratio >= 0.70 each way; peak < 64 MiB"
