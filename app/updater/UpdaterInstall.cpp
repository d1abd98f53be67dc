/**
 * @file UpdaterInstall.cpp  Self-update, the install half: sidecars, the
 * streamed download, verification and the placing of the new AppImage
 */
#include "Updater.h"
#include "UpdateKey.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns an offered version into the file that replaces the AppImage. install() starts a chain in
// which each finished reply triggers the next request: checksum, signature, then the package,
// which onPackageData() hashes and writes as it arrives. verifyAndPlace() renames the part file
// only after the digest, signature, version and file type have passed. Failures along the chain
// end in fail(), and whether m_packageUrl was cleared decides if install() may try again without a
// new check. restart() then starts the new file and asks the program to quit.
bool ed25519Verify(const QByteArray &key, const QByteArray &sig, const QByteArray &msg)
{
	/* A key of small order lets a fixed signature pass for many texts. */
	if (sig.size() != 64 || !Updater::signingKeyUsable(key))
		return false;
	EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
						     reinterpret_cast<const unsigned char *>(key.constData()),
						     size_t(key.size()));
	if (!pkey)
		return false;
	EVP_MD_CTX *ctx = EVP_MD_CTX_new();
	bool ok = false;
	// The digest argument stays null because Ed25519 does its own hashing; it also needs the
	// one-shot call below. Only a result of 1 counts as valid, since OpenSSL reports errors with
	// other values.
	if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1)
		ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.constData()), size_t(sig.size()),
				      reinterpret_cast<const unsigned char *>(msg.constData()), size_t(msg.size())) == 1;
	EVP_MD_CTX_free(ctx);
	EVP_PKEY_free(pkey);
	return ok;
}

/* An AppImage of type 2: an ELF file with "AI" and 2 at offset 8. */
bool looksLikeAppImage(const QString &path)
{
	QFile f(path);
	if (!f.open(QIODevice::ReadOnly))
		return false;
	// The last byte tested is at offset 10, so 11 bytes are needed; a shorter file fails the size
	// test.
	const QByteArray head = f.read(11);
	return head.size() == 11 && head.startsWith("\x7f" "ELF") && head.mid(8, 3) == QByteArray("AI\x02", 3);
}

}

bool Updater::signingKeyUsable(const QByteArray &key)
{
	return updateKeyUsable(reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
}

// The signer must produce exactly these bytes, including the last newline and the lower-case
// digest. Because the version is part of the text, a signature made for one version does not fit
// the same package under another.
QByteArray Updater::signedText(const QString &version, const QByteArray &sha256Hex)
{
	return QByteArray("Orvane Kiv update\n") + version.toUtf8() + '\n' + sha256Hex + '\n';
}

// Being in the same directory keeps the later rename within one file system, where it can replace
// the target in one step. "/opt/Kiv.AppImage" gives "/opt/.Kiv.AppImage.update.part".
QString Updater::partFilePath() const
{
	const QFileInfo app(m_config.appImagePath);
	return app.absolutePath() + QStringLiteral("/.") + app.fileName() + QStringLiteral(".update.part");
}

void Updater::install()
{
	// After a failed write or an interrupted download the URL is still set and the user can try
	// again. Steps that reject the signature or the package clear it, so a new check has to come
	// first.
	const bool retry = m_state == QLatin1String("error") && m_packageUrl.isValid();
	if (m_state != QLatin1String("available") && !retry)
		return;
	if (m_inCall) {
		// The state stays "available" or "error"; for "available", setInCall(false) shows the
		// offer again.
		m_pendingAfterCall = true;
		return;
	}
	/* Only AppImages replace themselves on this platform. */
	if (m_config.appImagePath.isEmpty())
		return;
	/* Without a key nothing downloaded could be trusted: the offer stays,
	 * so the user can still fetch the package by hand. */
	if (!signingKeyUsable(m_config.publicKey)) {
		emit log(QStringLiteral("update: no signing key"));
		m_error = QStringLiteral("no_signing_key");
		m_state = QStringLiteral("error");
		emit changed();
		return;
	}
	m_progress = 0.0;
	// Set before the first request, so a second install() or a check() during the download returns
	// at once.
	m_state = QStringLiteral("downloading");
	emit changed();
	QNetworkReply *reply = get(QUrl(m_packageUrl.toString() + QStringLiteral(".sha256")));
	connect(reply, &QNetworkReply::finished, this, [this, reply] { onChecksum(reply); });
}

void Updater::onChecksum(QNetworkReply *reply)
{
	reply->deleteLater();
	static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
	const QString text = QString::fromLatin1(reply->readAll()).trimmed();
	// Takes the first field, so both a bare digest and a line of digest and file name work. Lower
	// case is needed because the comparison in verifyAndPlace() is with toHex(), which yields
	// lower-case digits.
	const QString field = text.section(QRegularExpression(QStringLiteral("\\s")), 0, 0).trimmed().toLower();
	if (reply->error() != QNetworkReply::NoError || !hex.match(field).hasMatch()) {
		fail(QStringLiteral("no_checksum"));
		return;
	}
	m_expectedSha256 = field.toLatin1();
	// Fetched before the package, so a missing signature is noticed without a large download.
	QNetworkReply *sig = get(QUrl(m_packageUrl.toString() + QStringLiteral(".sig")));
	connect(sig, &QNetworkReply::finished, this, [this, sig] { onSignature(sig); });
}

void Updater::onSignature(QNetworkReply *reply)
{
	reply->deleteLater();
	// Strict decoding: a stray character fails the whole text instead of being skipped. A 64-byte
	// signature is 88 Base64 characters with padding.
	const auto decoded =
		QByteArray::fromBase64Encoding(reply->readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
	if (reply->error() != QNetworkReply::NoError || !decoded || decoded.decoded.size() != 64) {
		m_packageUrl.clear();
		fail(QStringLiteral("no_signature"));
		return;
	}
	m_signature = decoded.decoded;
	startDownload();
}

void Updater::startDownload()
{
	const QString path = partFilePath();
	/* Whatever stands at that name goes, a planted link included (unlink
	 * removes the link, not what it points to); the new file is created
	 * exclusively and never through a link. */
	(void)::unlink(QFile::encodeName(path).constData());
	// Only the owner can read or write the file while it is unverified; the wider permissions come
	// just before the rename.
	const int fd = ::open(QFile::encodeName(path).constData(),
			      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	m_part = std::make_unique<QFile>();
	m_partPath = path;
	if (fd < 0 || !m_part->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
		// The QFile takes over the descriptor only when its open succeeds, so after a failure it
		// must be closed here.
		if (fd >= 0)
			::close(fd);
		m_part.reset();
		fail(QStringLiteral("cannot_write"));
		return;
	}
	// A retry uses the same hash object, which would otherwise still hold bytes of the earlier
	// attempt.
	m_hash.reset();
	m_download = get(m_packageUrl);
	/* Without a bound the network thread reads ahead of us into memory. */
	m_download->setReadBufferSize(1 << 20);
	connect(m_download, &QNetworkReply::readyRead, this, &Updater::onPackageData);
	connect(m_download, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
		// The total is -1 when the server gives no length; progress then stays at 0.
		m_progress = total > 0 ? double(received) / double(total) : 0.0;
		emit changed();
	});
	connect(m_download, &QNetworkReply::finished, this, &Updater::onPackageDone);
}

void Updater::onPackageData()
{
	if (!m_download || !m_part)
		return;
	const QByteArray chunk = m_download->readAll();
	// Hashing the same chunk that is written gives the digest at the end without reading the file
	// again.
	m_hash.addData(chunk);
	// A short write, such as on a full disk, or more than 600 MiB stops the transfer;
	// onPackageDone() then sees the error and removes the part file.
	if (m_part->write(chunk) != chunk.size() || m_part->size() > MaxPackageBytes)
		m_download->abort();
}

// m_part stands for "a part file exists": once it is reset, a further call does nothing.
void Updater::dropPartFile()
{
	if (!m_part)
		return;
	m_part->close();
	(void)QFile::remove(m_partPath);
	m_part.reset();
}

void Updater::onPackageDone()
{
	QNetworkReply *reply = m_download;
	m_download = nullptr;
	if (!reply)
		return;
	reply->deleteLater();
	if (reply->error() == QNetworkReply::NoError)
		onPackageData(); /* anything still buffered */
	// The address is checked again because redirects may have left the allowed hosts.
	if (reply->error() != QNetworkReply::NoError || !urlAllowed(reply->url()) || !m_part) {
		dropPartFile();
		fail(QStringLiteral("download_failed"));
		return;
	}
	verifyAndPlace();
}

void Updater::verifyAndPlace()
{
	// Closing flushes what is still buffered; the checks below open the file by name and must see
	// all of it.
	m_part->close();
	const QByteArray digest = m_hash.result().toHex();
	if (digest != m_expectedSha256) {
		dropPartFile();
		m_packageUrl.clear();
		fail(QStringLiteral("verify_failed"));
		return;
	}
	// The code is derived again from the signed version text, because the code field of the feed
	// is not signed. With 10402 running, a feed line "1.3.0" that states 20000 gets past onFeed()
	// but fails here with 10300.
	const bool signedOk = ed25519Verify(m_config.publicKey, m_signature, signedText(m_version, digest)) &&
			      versionCode(m_version) > currentCode();
	if (!signedOk || !looksLikeAppImage(m_partPath)) {
		/* The signed text names no platform: a correctly signed package
		 * of another kind must not replace the AppImage. */
		emit log(signedOk ? QStringLiteral("update: %1: not an AppImage").arg(m_version)
				  : QStringLiteral("update: %1: bad signature").arg(m_version));
		dropPartFile();
		m_packageUrl.clear();
		fail(QStringLiteral("signature_invalid"));
		return;
	}
	const QString part = m_partPath;
	(void)QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
						  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
						  QFileDevice::ReadOther | QFileDevice::ExeOther);
	/* rename(2) replaces the running file in one step; QFile::rename will not overwrite. */
	if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(m_config.appImagePath).constData()) != 0) {
		dropPartFile();
		fail(QStringLiteral("cannot_replace"));
		return;
	}
	// The part file now has its final name, so dropPartFile() has nothing left to remove.
	m_part.reset();
	emit log(QStringLiteral("update: %1 installed in %2").arg(m_version, m_config.appImagePath));
	m_progress = 1.0;
	// An update the user started waits for consent to restart, shown now or after the call. A
	// nightly one makes no offer and asks for the restart itself, as soon as no call exists.
	if (!m_installTonight) {
		m_offering = !m_inCall;
		if (m_inCall)
			m_pendingAfterCall = true;
		m_state = QStringLiteral("ready");
		emit changed();
		return;
	}
	m_offering = false;
	m_state = QStringLiteral("ready");
	emit changed();
	if (m_inCall)
		m_restartAfterCall = true;
	else
		emit autoRestartWanted();
}

bool Updater::restart(bool minimized)
{
	if (m_state != QLatin1String("ready") || m_inCall || m_config.appImagePath.isEmpty())
		return false;
	QStringList args{QStringLiteral("--updated")};
	if (minimized)
		args << QStringLiteral("--minimized");
	// The new program is started before this one is asked to quit, so if the start fails the old
	// one keeps running and restart() can be called again.
	if (!QProcess::startDetached(m_config.appImagePath, args)) {
		emit log(QStringLiteral("update: cannot start %1").arg(m_config.appImagePath));
		return false;
	}
	emit quitRequested();
	return true;
}
