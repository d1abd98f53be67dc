/**
 * @file DiagnosticsNetwork.cpp  The network test: name lookups, the
 * provisioning server, SIP OPTIONS and registration of every line, STUN
 */
#include "Diagnostics.h"
#include "bridge/Keys.h"

namespace {

// Runs the network test as a list of steps whose status goes from "pending" through "running" to a
// final grade. runNetworkTest() builds the list and sends the commands. A refused command is
// graded at once, while an accepted one leaves a tag in m_tagSteps, through which stepByTag()
// finds the step again. Line steps are graded together from a single "diag.lines" reply. Grading
// happens in applyResult(), and the view and summary methods work out their text from m_steps when
// asked. The counter m_run ties replies to their run, so one that arrives after a restart is
// dropped.
const QString kRunning = QStringLiteral("running");
using keys::kOk;
const QString kWarn = QStringLiteral("warn");
const QString kFail = QStringLiteral("fail");
// Step ids are a prefix plus the account id, so one account can own two steps: account "7" gets
// "options:7" and "line:7". The prefix is cut off again to fill the command's "account".
const QString kOptionsPrefix = QStringLiteral("options:");
const QString kLinePrefix = QStringLiteral("line:");

/* A number of a result, read as an integer */
qint64 intOf(const QJsonObject &o, const char *key)
{
	// JSON numbers are doubles. A missing key or a value that isn't a number reads as 0, and a
	// fraction is cut off.
	return qint64(o.value(QLatin1String(key)).toDouble());
}

bool boolOf(const QJsonObject &o, const char *key)
{
	return o.value(QLatin1String(key)).toBool();
}

}

// Reduces a SIP address to its host. "sip:100@host:5060;transport=tcp" becomes
// "100@host:5060;transport=tcp", then "host:5060;transport=tcp", then "host:5060" and finally
// "host". The scheme's colon has to go first, or the last cut would stop at it and leave "sip".
QString Diagnostics::domainOfAor(const QString &aor)
{
	QString s = aor;
	const auto dropThrough = [&s](QChar c) {
		const int i = s.indexOf(c);
		if (i >= 0)
			s = s.mid(i + 1);
	};
	const auto cutAt = [&s](QChar c) {
		const int i = s.indexOf(c);
		if (i >= 0)
			s.truncate(i);
	};
	dropThrough(QLatin1Char(':'));
	dropThrough(QLatin1Char('@'));
	cutAt(QLatin1Char(';'));
	cutAt(QLatin1Char('>'));
	cutAt(QLatin1Char(':'));
	return s;
}

QString Diagnostics::sipDomain() const
{
	if (!m_core)
		return QString();
	// The first account with an address decides; domains of later accounts get no lookup. With no
	// such account the result is empty and the test leaves out its "dns_sip" step.
	for (const QJsonObject &row : m_core->accounts()->rows()) {
		const QString aor = row.value(QStringLiteral("aor")).toString();
		if (!aor.isEmpty())
			return domainOfAor(aor);
	}
	return QString();
}

void Diagnostics::addStep(const QString &id, const QString &kind, const QString &target)
{
	m_steps.append({id, kind, target, QStringLiteral("pending"), QJsonObject()});
}

void Diagnostics::runNetworkTest()
{
	m_steps.clear();
	m_tagSteps.clear();
	// Raised before the check for a core, so replies still under way from the previous run are
	// stale from here on.
	const int run = ++m_run;
	if (!m_core)
		return;

	const QString domain = sipDomain();
	if (!domain.isEmpty())
		addStep(QStringLiteral("dns_sip"), QStringLiteral("dns"), domain);
	if (m_core->mode() == QLatin1String("managed")) {
		const QString url = m_core->provUrl();
		// A name lookup takes a bare host, so the scheme, port and path of the URL are dropped.
		addStep(QStringLiteral("dns_prov"), QStringLiteral("dns"), QUrl(url).host(QUrl::FullyDecoded));
		addStep(QStringLiteral("https_prov"), QStringLiteral("https"), url);
	}
	for (const QJsonObject &row : m_core->accounts()->rows()) {
		const QString id = row.value(QStringLiteral("id")).toString();
		const QString label = row.value(QStringLiteral("label")).toString();
		addStep(kOptionsPrefix + id, QStringLiteral("options"), label);
		addStep(kLinePrefix + id, QStringLiteral("line"), label);
	}
	const QString stun = stunServer();
	addStep(QStringLiteral("stun"), QStringLiteral("stun"), stun);
	addStep(QStringLiteral("rtp"), QStringLiteral("rtp"), stun);

	/* Every step is "running" before the first command leaves: a refused
	 * command is answered from the event loop, never inside this loop. */
	for (Step &step : m_steps)
		step.status = kRunning;
	// The loop walks a copy of the list, so a change to m_steps while commands go out can't upset
	// the iteration.
	const QList<Step> steps = m_steps;
	for (const Step &step : steps) {
		QString cmd;
		QJsonObject args;
		if (step.kind == QLatin1String("dns")) {
			cmd = QStringLiteral("diag.dns");
			args.insert(QStringLiteral("host"), step.target);
		} else if (step.kind == QLatin1String("https")) {
			cmd = QStringLiteral("diag.https");
			args.insert(QStringLiteral("url"), step.target + QStringLiteral("/v1/me"));
		} else if (step.kind == QLatin1String("options")) {
			cmd = QStringLiteral("diag.options");
			args.insert(QStringLiteral("account"), step.id.mid(kOptionsPrefix.size()));
		} else if (step.kind == QLatin1String("stun") || step.kind == QLatin1String("rtp")) {
			cmd = QStringLiteral("diag.stun");
			args.insert(QStringLiteral("server"), step.target);
			args.insert(QStringLiteral("rtp"), step.kind == QLatin1String("rtp"));
		} else {
			continue; /* a line waits for "diag.lines" */
		}
		const QString id = step.id;
		// The id and run number are captured by value. A pointer to the step would dangle once a
		// new run clears the list.
		m_core->sendCommand(cmd, args, [this, run, id](const QJsonObject &reply) { onStepReply(run, id, reply); });
	}
	m_core->sendCommand(QStringLiteral("diag.lines"), QJsonObject(),
			    [this, run](const QJsonObject &reply) { onLinesReply(run, reply); });
	emit stepsChanged();
}

// A positive reply only means the command was accepted: the step stays "running" and its tag is
// kept for the result. A refusal ends the step here.
void Diagnostics::onStepReply(int run, const QString &id, const QJsonObject &reply)
{
	if (run != m_run)
		return;
	Step *step = stepById(id);
	if (!step)
		return;
	if (reply.value(QStringLiteral("ok")).toBool()) {
		const QString tag = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("tag")).toString();
		if (!tag.isEmpty())
			m_tagSteps.insert(tag, id);
		return;
	}
	// The refusal is dressed up as a result, so it's graded by the same rules: a refused "options"
	// step fails, a refused "stun" step only warns.
	applyResult(step, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), reply.value(QStringLiteral("error"))}});
}

void Diagnostics::onLinesReply(int run, const QJsonObject &reply)
{
	if (run != m_run)
		return;
	// A failed reply has no "data" and reads as an empty array, which leaves the line steps to the
	// loop at the end.
	const QJsonArray lines = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("lines")).toArray();
	for (const QJsonValue &v : lines) {
		const QJsonObject entry = v.toObject();
		const QString id = kLinePrefix + entry.value(QStringLiteral("account")).toString();
		for (Step &step : m_steps) {
			if (step.id == id)
				applyResult(&step, entry);
		}
	}
	// Lines the reply didn't mention count as not registered; otherwise they would stay "running"
	// and the summary would stay empty. Lines graded above are no longer "running" and keep their
	// result.
	for (Step &step : m_steps) {
		if (step.kind == QLatin1String("line") && step.status == kRunning)
			applyResult(&step, {{QStringLiteral("registered"), false}});
	}
}

// The pointer leads into m_steps and holds only until the list is changed. Callers must expect
// null.
Diagnostics::Step *Diagnostics::stepById(const QString &id)
{
	for (Step &step : m_steps) {
		if (step.id == id)
			return &step;
	}
	return nullptr;
}

Diagnostics::Step *Diagnostics::stepByTag(const QString &tag)
{
	const auto it = m_tagSteps.constFind(tag);
	return it == m_tagSteps.constEnd() ? nullptr : stepById(*it);
}

// Stores the result, then grades it by kind. HTTPS passes on a status below 500, so 404 still
// proves the server reachable and 503 fails. OPTIONS passes at 300 ms and warns at 301. STUN and
// RTP warn at worst; STUN also warns when there is a NAT that didn't keep the port. A line looks
// at "registered" and ignores "ok".
void Diagnostics::applyResult(Step *step, const QJsonObject &result)
{
	step->result = result;
	const bool ok = boolOf(result, "ok");
	const QString &kind = step->kind;
	if (kind == QLatin1String("line"))
		step->status = boolOf(result, "registered") ? kOk : kFail;
	else if (kind == QLatin1String("https"))
		step->status = ok && intOf(result, "status") < 500 ? kOk : kFail;
	else if (kind == QLatin1String("options"))
		step->status = !ok ? kFail : intOf(result, "rtt_ms") > 300 ? kWarn : kOk;
	else if (kind == QLatin1String("stun"))
		step->status = ok && !(boolOf(result, "nat") && !boolOf(result, "port_kept")) ? kOk : kWarn;
	else if (kind == QLatin1String("rtp"))
		step->status = ok ? kOk : kWarn;
	else
		step->status = ok ? kOk : kFail;
	emit stepsChanged();
}

QVariantMap Diagnostics::stepView(const Step &step) const
{
	const QJsonObject &r = step.result;
	const QString &st = step.status;
	const QString &kind = step.kind;
	QString title, detail, advice;
	if (kind == QLatin1String("dns")) {
		title = tr("Name lookup: %1").arg(step.target);
		if (st == kOk) {
			QStringList addresses;
			for (const QJsonValue &a : r.value(QStringLiteral("addresses")).toArray())
				addresses.append(a.toString());
			detail = tr("%1 (%2 ms)").arg(addresses.join(QStringLiteral(", "))).arg(intOf(r, "ms"));
		}
		if (st == kFail)
			advice = tr("The name doesn't resolve. Check the Internet connection or the DNS settings.");
	} else if (kind == QLatin1String("https")) {
		title = tr("Provisioning server (HTTPS)");
		if (st == kOk)
			detail = tr("Reachable, certificate valid (%1 ms)").arg(intOf(r, "ms"));
		if (st == kFail)
			advice = tr("The provisioning server can't be reached securely. A firewall or proxy may block "
				    "HTTPS, or the computer's clock is wrong.");
	} else if (kind == QLatin1String("options")) {
		title = tr("Phone server for line %1").arg(step.target);
		// Tests the result and not the status, so a slow answer graded as a warning still shows
		// its time.
		if (boolOf(r, "ok"))
			detail = tr("Answers in %1 ms").arg(intOf(r, "rtt_ms"));
		if (st == kWarn)
			advice = tr("The connection is slow; calls may have a delay.");
		else if (st == kFail)
			advice = tr("The phone server doesn't answer. A firewall may block SIP (port 5060).");
	} else if (kind == QLatin1String("line")) {
		title = tr("Line %1 registration").arg(step.target);
		if (st == kOk) {
			detail = tr("Connected");
		} else {
			detail = m_core ? m_core->registrationReason(r.value(QStringLiteral("last")).toString(), QString())
					: QString();
			advice = tr("The line can't receive calls. If this lasts, send a report to support.");
		}
	} else if (kind == QLatin1String("stun")) {
		title = tr("Public address (NAT)");
		const QString pub = r.value(QStringLiteral("public")).toString();
		if (boolOf(r, "ok"))
			detail = (boolOf(r, "nat") ? tr("%1, behind a router") : tr("%1, direct")).arg(pub);
		// Two causes share this status, and "ok" tells them apart: an answer came but the port
		// changed, or no answer came.
		if (st == kWarn)
			advice = boolOf(r, "ok")
					 ? tr("The router changes ports (symmetric NAT): audio may be one-way on some calls.")
					 : tr("The STUN server didn't answer: outgoing UDP may be blocked.");
	} else if (kind == QLatin1String("rtp")) {
		title = tr("Audio path (UDP)");
		if (st == kOk)
			detail = tr("UDP from the audio ports goes out");
		if (st == kWarn)
			advice = tr("UDP from the audio ports is blocked: calls may have no sound. Check the firewall.");
	}
	// Has to come after the branches, since it replaces the detail a line step has already filled
	// in.
	if (st == kRunning)
		detail = tr("Testing…");
	return {{QStringLiteral("id"), step.id},
		{QStringLiteral("status"), st},
		{QStringLiteral("title"), title},
		{QStringLiteral("detail"), detail},
		{QStringLiteral("advice"), advice}};
}

QVariantList Diagnostics::steps() const
{
	QVariantList out;
	for (const Step &step : m_steps)
		out.append(stepView(step));
	return out;
}

bool Diagnostics::networkRunning() const
{
	for (const Step &step : m_steps) {
		if (step.status == kRunning)
			return true;
	}
	return false;
}

QString Diagnostics::networkSummary() const
{
	int failed = 0, warned = 0, finished = 0;
	for (const Step &step : m_steps) {
		failed += step.status == kFail;
		warned += step.status == kWarn;
		finished += step.status != kRunning && step.status != QLatin1String("pending");
	}
	// Empty until the last step is graded: with 6 of 7 finished there is no summary yet. After
	// that failures hide warnings, so 1 failure and 2 warnings read as one problem.
	if (m_steps.isEmpty() || finished < m_steps.size())
		return QString();
	if (failed)
		return tr("%n problem(s) found", nullptr, failed);
	if (warned)
		return tr("Works, with %n warning(s)", nullptr, warned);
	return tr("Everything works");
}
