"""Kamailio as registrar and proxy with digest authentication, on 127.0.0.1.

Each instance is standalone (its own location table in memory), so a primary
and a backup behave like two servers of one domain. A test pauses an instance
with SIGSTOP to make it fall silent and resumes it with SIGCONT.
"""
import os
import shutil
import subprocess

from .procs import Service, address_taken, free_port, wait_until
from .sip import SipClient

MODULE_DIR = "/usr/lib/x86_64-linux-gnu/kamailio/modules/"
DEFAULT_USERS = {"alice": "alice-secret", "bob": "bob-secret", "carol": "carol-secret"}
DOMAIN = "orkiv.test"

CONFIG = r'''#!KAMAILIO
debug=2
log_stderror=yes
log_prefix="{name}: "
fork=yes
children=2
tcp_children=2
auto_aliases=no
listen=udp:127.0.0.1:{port}
listen=tcp:127.0.0.1:{port}
{tls_listen}alias="{domain}"
alias="127.0.0.1:{port}"
server_header="Server: orkiv-test-{name}"
mpath="{mpath}"

loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "sanity.so"
loadmodule "auth.so"
loadmodule "htable.so"
{extra_modules}
modparam("usrloc", "db_mode", 0)
modparam("registrar", "default_expires", 600)
modparam("registrar", "min_expires", 10)
modparam("registrar", "max_expires", 3600)
modparam("htable", "htable", "users=>size=4;")
modparam("rr", "append_fromtag", 1)

event_route[htable:mod-init] {{
{users}
}}

request_route {{
	xlog("L_INFO", "request $rm $ru from $si:$sp\n");
	if (!mf_process_maxfwd_header("10")) {{
		sl_send_reply("483", "Too Many Hops");
		exit;
	}}
	if (!sanity_check("1511", "7")) {{
		exit;
	}}
	if (has_totag()) {{
		if (loose_route()) {{
			# a remote target that is a GRUU of ours (a client that got
			# one at registration) is found like a first request's user
			if (uri == myself && $ru =~ ";gr(=|;|$)" && !lookup("location")) {{
				sl_send_reply("404", "Not Found");
				exit;
			}}
			route(RELAY);
		}}
		if (is_method("ACK")) {{
			if (t_check_trans()) {{
				route(RELAY);
			}}
			exit;
		}}
		sl_send_reply("404", "Not here");
		exit;
	}}
	if (is_method("CANCEL")) {{
		if (t_check_trans()) {{
			route(RELAY);
		}}
		exit;
	}}
	t_check_trans();

	if (is_method("REGISTER")) {{
		if (!is_present_hf("Authorization") || $sht(users=>$au) == $null ||
		    !pv_www_authenticate("$td", "$sht(users=>$au)", "0")) {{
			www_challenge("$td", "1");
			exit;
		}}
		if ($au != $tU) {{
			sl_send_reply("403", "Forbidden auth ID");
			exit;
		}}
		consume_credentials();
		if (!save("location")) {{
			sl_reply_error();
		}}
		exit;
	}}

	if ({auth_requests} && from_uri == myself && is_method("INVITE|MESSAGE|SUBSCRIBE|REFER|OPTIONS")) {{
		if (!is_present_hf("Proxy-Authorization") || $sht(users=>$au) == $null ||
		    !pv_proxy_authenticate("$fd", "$sht(users=>$au)", "0")) {{
			proxy_challenge("$fd", "1");
			exit;
		}}
		consume_credentials();
	}}

	if (is_method("INVITE|SUBSCRIBE|REFER")) {{
		record_route();
	}}
	if (uri == myself) {{
		if (!lookup("location")) {{
			sl_send_reply("404", "Not Found");
			exit;
		}}
	}}
	route(RELAY);
}}

route[RELAY] {{
	if (!t_relay()) {{
		sl_reply_error();
	}}
	exit;
}}
'''


TLS_CONFIG = """[server:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
private_key = {key}
certificate = {cert}

[client:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
"""


def render_config(name, port, users, domain=DOMAIN, auth_requests=True, algorithm=None,
                  tls_port=None, tls_config=None):
    seeds = "\n".join(f'\t$sht(users=>{user}) = "{password}";' for user, password in users.items())
    tls_listen = ""
    extra = ""
    if algorithm:
        extra += f'modparam("auth", "algorithm", "{algorithm}")\n'
    if tls_port:
        tls_listen = (f"enable_tls=yes\nlisten=tls:127.0.0.1:{tls_port}\n"
                      f'alias="127.0.0.1:{tls_port}"\n')
        extra += ('loadmodule "tls.so"\n'
                  f'modparam("tls", "config", "{tls_config}")\n')
    return CONFIG.format(name=name, port=port, domain=domain, mpath=MODULE_DIR, users=seeds,
                         auth_requests="1" if auth_requests else "0",
                         tls_listen=tls_listen, extra_modules=extra)


class Kamailio:
    """One Kamailio instance listening on UDP and TCP 127.0.0.1:port."""

    def __init__(self, workdir, name="primary", users=None, domain=DOMAIN, auth_requests=True,
                 algorithm=None, tls_cert=None, tls_key=None):
        """algorithm: the digest algorithm of the challenges ("SHA-256"; default
        MD5). tls_cert/tls_key: also listen for TLS on tls_port with this
        server certificate and key (PEM files)."""
        if not shutil.which("kamailio"):
            raise RuntimeError("kamailio is not installed")
        self.name = name
        self.domain = domain
        self.users = dict(users or DEFAULT_USERS)
        self.workdir = os.path.join(os.fspath(workdir), f"kamailio-{name}")
        os.makedirs(self.workdir, exist_ok=True)
        tls_config = None
        if tls_cert:
            tls_config = os.path.join(self.workdir, "tls.cfg")
            with open(tls_config, "w") as f:
                f.write(TLS_CONFIG.format(key=tls_key, cert=tls_cert))
        self.config_path = os.path.join(self.workdir, "kamailio.cfg")
        log_path = os.path.join(self.workdir, "kamailio.log")
        # A port found free can be taken by another process before Kamailio
        # binds it; then it is started again on other ports.
        for attempt in range(5):
            self.port = free_port()
            self.tls_port = free_port("tcp") if tls_cert else None
            with open(self.config_path, "w") as f:
                f.write(render_config(name, self.port, self.users, domain, auth_requests,
                                      algorithm=algorithm, tls_port=self.tls_port,
                                      tls_config=tls_config))
            if attempt == 0:
                check = subprocess.run(["kamailio", "-c", "-f", self.config_path],
                                       capture_output=True, text=True)
                if check.returncode != 0:
                    raise RuntimeError(
                        f"kamailio config refused:\n{check.stdout}\n{check.stderr}")
            if os.path.exists(log_path):
                os.replace(log_path, f"{log_path}.{attempt - 1}")  # the failed start
            self.service = Service(
                f"kamailio-{name}",
                ["kamailio", "-DD", "-E", "-f", self.config_path, "-m", "32", "-M", "8",
                 "-P", os.path.join(self.workdir, "kamailio.pid"), "-Y", self.workdir,
                 "-w", self.workdir],
                log_path)
            try:
                if wait_until(self._answers, timeout=15,
                              what=f"kamailio {name} on port {self.port}") == "exited":
                    raise RuntimeError("kamailio exited:\n" + self.service.log_text())
                return
            except Exception:
                self.stop()
                if attempt == 4 or not address_taken(self.log_text()):
                    raise

    @property
    def address(self):
        return ("127.0.0.1", self.port)

    @property
    def uri(self):
        """The server as an outbound proxy URI."""
        return f"sip:127.0.0.1:{self.port}"

    def _answers(self):
        if not self.service.alive():
            return "exited"
        with SipClient() as c:
            resp = c.options(self.address, timeout=0.5)
            return resp is not None

    def pause(self):
        self.service.pause()

    def resume(self):
        self.service.resume()

    def stop(self):
        self.service.stop()

    def log_text(self):
        return self.service.log_text()
