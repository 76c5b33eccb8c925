# shellcheck shell=bash
# Authenticode signing of a release (sourced by scripts/release): the checks of the signing
# certificate, and the signing itself with osslsigncode. The .pfx password is read from
# KORV_SIGN_PASSWORD only; it reaches openssl through the environment and osslsigncode through
# a pipe, so it never stands on a command line (visible in ps) and is never printed.

# What the signature says the signed program is: the name Windows shows in the UAC prompt, and
# the address behind it in the signature's details.
SIGN_DESCRIPTION="Korvalinth Update"
SIGN_URL="https://www.example.com/korvalinth"

# sign_fail MESSAGE: the one line a refused signing prints.
sign_fail() {
  echo "release: cannot sign: $*" >&2
  return 1
}

# sign_pfx ARGS...: openssl pkcs12 on the certificate file with the password, also for the
# older .pfx encryptions that OpenSSL 3 keeps in its legacy provider.
sign_pfx() {
  openssl pkcs12 -in "$sign_cert" -passin env:KORV_SIGN_PASSWORD "$@" 2>"$work/pkcs12.err" ||
    openssl pkcs12 -legacy -in "$sign_cert" -passin env:KORV_SIGN_PASSWORD "$@" 2>>"$work/pkcs12.err"
}

# sign_check CERT.pfx: refuses a missing password, an unreadable file, a wrong password, and a
# certificate that is expired, not yet valid or not for code signing. Sets sign_cert,
# sign_subject, sign_issuer, sign_until.
sign_check() {
  sign_cert=$1
  command -v osslsigncode >/dev/null || sign_fail "osslsigncode is not installed (scripts/setup-deps installs it)" || return 1
  [ -n "${KORV_SIGN_PASSWORD+set}" ] ||
    sign_fail "set KORV_SIGN_PASSWORD to the password of $sign_cert" || return 1
  [ -f "$sign_cert" ] && [ -r "$sign_cert" ] || sign_fail "cannot read certificate file $sign_cert" || return 1
  if ! sign_pfx -nokeys -clcerts -out "$work/signer.pem"; then
    if grep -qi 'mac verify\|invalid password' "$work/pkcs12.err"; then
      sign_fail "wrong password for $sign_cert (KORV_SIGN_PASSWORD)"
    else
      sign_fail "$sign_cert is not a PKCS#12 (.pfx) certificate file"
    fi
    return 1
  fi
  grep -q 'BEGIN CERTIFICATE' "$work/signer.pem" ||
    sign_fail "$sign_cert holds no certificate with its private key" || return 1
  sign_pfx -nokeys -cacerts -out "$work/chain.pem" || : >"$work/chain.pem"

  local field=(openssl x509 -in "$work/signer.pem" -noout -nameopt oneline,-space_eq,-esc_msb)
  sign_subject=$("${field[@]}" -subject | sed 's/^subject=//')
  sign_issuer=$("${field[@]}" -issuer | sed 's/^issuer=//')
  sign_until=$("${field[@]}" -enddate | sed 's/^notAfter=//')
  local from
  from=$("${field[@]}" -startdate | sed 's/^notBefore=//')
  "${field[@]}" -checkend 0 >/dev/null || sign_fail "the certificate of $sign_cert expired on $sign_until" || return 1
  (($(date -d "$from" +%s) <= $(date +%s))) ||
    sign_fail "the certificate of $sign_cert is not valid before $from" || return 1
  local usage
  usage=$("${field[@]}" -ext extendedKeyUsage 2>/dev/null || true)
  [ -z "$usage" ] || grep -q 'Code Signing' <<<"$usage" ||
    sign_fail "the certificate of $sign_cert is not for code signing (extended key usage: $(tail -n +2 <<<"$usage" | xargs))" ||
    return 1
  # Windows builds the chain from the certificates in the signature: the issuer's should be there.
  local issuer
  issuer=$(openssl x509 -in "$work/signer.pem" -noout -issuer | sed 's/^issuer=/subject=/')
  if [ "$sign_subject" != "$sign_issuer" ] &&
     ! openssl crl2pkcs7 -nocrl -certfile "$work/chain.pem" 2>/dev/null |
       openssl pkcs7 -print_certs -noout 2>/dev/null | grep -qxF "$issuer"; then
    echo "note: $sign_cert holds no certificate of the issuer $sign_issuer; put the whole chain into it" >&2
  fi
}

# sign_updater IN OUT TIMESTAMP_URL: signs IN into OUT (which must not exist). Sets
# sign_seconds (time taken) and sign_added (bytes the signature adds).
sign_updater() {
  local in=$1 out=$2 url=$3 started log=$work/osslsigncode.log
  local args=(sign -pkcs12 "$sign_cert" -readpass /dev/fd/3 -h sha256
              -n "$SIGN_DESCRIPTION" -i "$SIGN_URL" -in "$in" -out "$out")
  [ -z "$url" ] || args+=(-ts "$url")
  started=$(date +%s%N)
  if ! env -u KORV_SIGN_PASSWORD osslsigncode "${args[@]}" >"$log" 2>&1 \
       3< <(printf '%s' "$KORV_SIGN_PASSWORD"); then
    rm -f "$out"
    if [ -n "$url" ] && grep -qi 'timestamp' "$log"; then
      sign_fail "no timestamp from $url ($(grep -m1 -i 'failure\|failed to' "$log" || echo 'no answer'))"
    else
      sign_fail "osslsigncode failed: $(grep -v '^Failed$' "$log" | grep -m1 . || echo 'no message')"
    fi
    return 1
  fi
  local ms=$((($(date +%s%N) - started) / 1000000))
  sign_seconds=$(printf '%d.%02d' $((ms / 1000)) $((ms % 1000 / 10)))
  sign_added=$(($(stat -c %s "$out") - $(stat -c %s "$in")))
}
