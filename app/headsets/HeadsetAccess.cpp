/**
 * @file HeadsetAccess.cpp  Asking the system to let the logged-in user open
 * the headsets' hidraw nodes
 *
 * pkexec runs one fixed shell command as root; the rule text reaches it on
 * its standard input, so no file is left in a shared temporary folder and
 * nothing of ours ends up in the command line.
 */
#include "Headsets.h"

#include <QFile>
#include <QProcess>

namespace {

const char kRuleResource[] = ":/linux/70-or-kiv-headsets.rules";

/* Written beside its final name (udev reads only "*.rules"), then renamed
 * over it; the trigger re-applies the access lists to present nodes. */
const char kInstallScript[] =
	"umask 022 && d=/etc/udev/rules.d && mkdir -p \"$d\" && "
	"cat > \"$d/.70-or-kiv-headsets.rules.new\" && "
	"mv -f \"$d/.70-or-kiv-headsets.rules.new\" \"$d/70-or-kiv-headsets.rules\" && "
	"udevadm control --reload-rules && "
	"udevadm trigger --subsystem-match=hidraw --action=change && "
	"{ udevadm settle --timeout=5 || true; }";

} // namespace

QStringList Headsets::accessCommand()
{
	return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(kInstallScript)};
}

void Headsets::enableButtons()
{
	if (m_installing)
		return;
	QFile rule(QString::fromLatin1(kRuleResource));
	if (!rule.open(QIODevice::ReadOnly)) {
		log(QStringLiteral("buttons access: no rule file"));
		return;
	}
	const QByteArray text = rule.readAll();
	m_installing = true;
	log(QStringLiteral("buttons access: asking the system"));
	emit devicesChanged();

	m_access = new QProcess(this);
	m_access->setProcessChannelMode(QProcess::ForwardedErrorChannel);
	m_access->setStandardOutputFile(QProcess::nullDevice());
	connect(m_access, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
		if (status == QProcess::NormalExit && code == 0)
			accessFinished(true, QString());
		else
			accessFinished(false, status == QProcess::NormalExit ? QStringLiteral("exit %1").arg(code)
									      : QStringLiteral("crashed"));
	});
	connect(m_access, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
		if (error == QProcess::FailedToStart)
			accessFinished(false, QStringLiteral("pkexec not found"));
	});
	m_access->start(QStringLiteral("pkexec"), accessCommand());
	if (m_access && m_access->state() != QProcess::NotRunning) {
		m_access->write(text);
		m_access->closeWriteChannel();
	}
}

void Headsets::accessFinished(bool ok, const QString &why)
{
	if (!m_installing)
		return;
	m_installing = false;
	if (m_access) {
		m_access->disconnect(this);
		m_access->deleteLater();
		m_access = nullptr;
	}
	log(ok ? QStringLiteral("buttons access: rule installed")
	       : QStringLiteral("buttons access: not given (%1)").arg(why));
	emit devicesChanged();
	scan(true);
	// The session's access lists may land a moment after the trigger.
	if (ok)
		m_rescanTimer.start();
}
