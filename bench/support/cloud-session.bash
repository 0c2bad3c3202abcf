# Shared by the cloud benchmarks: sign in to a kestavo-cloud running with the default SMS
# provider and plan the upload of one file, as the application does.
# shellcheck shell=bash

json_get() { python3 -c "import json,sys; d=json.load(sys.stdin); print(eval('d' + sys.argv[1]))" "$1"; }

# cloud_plan API DATA_DIR MD5 BYTES: sets token, auth (curl arguments), sid, wid and plan (the
# answer to planning one .wav of that MD5 and size in a new work of the private space).
cloud_plan() {
  local api=$1 data=$2 md5=$3 bytes=$4 code
  curl -sf -XPOST "$api/sms" -d '{"phone":"13000000001","captcha":"bench"}' >/dev/null
  code=$(awk '{print $2}' "$data/sms-codes.txt" | tail -1)
  token=$(curl -sf -XPOST "$api/sms-login" -d "{\"phone\":\"13000000001\",\"code\":\"$code\"}" | json_get '["token"]')
  auth=(-H "Authorization: Bearer $token")
  curl -sf -XPUT "$api/me" "${auth[@]}" -d '{"nickname":"压测"}' >/dev/null
  sid=$(curl -sf "$api/spaces" "${auth[@]}" | json_get '["spaces"][0]["id"]')
  wid=$(curl -sf -XPOST "$api/spaces/$sid/works" "${auth[@]}" -d '{"name":"1GB","folderId":null}' | json_get '["id"]')
  plan=$(curl -sf -XPOST "$api/spaces/$sid/works/$wid/uploads" "${auth[@]}" \
    -d "{\"files\":[{\"md5\":\"$md5\",\"ext\":\"wav\",\"size\":$bytes}]}")
}
