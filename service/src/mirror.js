// The platform-media mirror: the signed-in user's account list and sync log, each stored whole
// as the JSON array that the web user interface last sent.
export const MIRROR_KINDS = { "/api/platform-media/accounts": "accounts", "/api/platform-media/sync-logs": "sync-logs" };

export function createMirrorStore(db) {
  db.exec(`CREATE TABLE IF NOT EXISTS platform_media_list (
    user_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    body TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, kind)
  )`);
  const select = db.prepare("SELECT body FROM platform_media_list WHERE user_id = ? AND kind = ?");
  const upsert = db.prepare(`INSERT INTO platform_media_list (user_id, kind, body, updated_at)
    VALUES (?, ?, ?, ?)
    ON CONFLICT (user_id, kind) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at`);
  return {
    read(userId, kind) {
      const row = select.get(userId, kind);
      return row ? JSON.parse(row.body) : [];
    },
    replace(userId, kind, list) {
      upsert.run(userId, kind, JSON.stringify(list), Date.now());
      return this.read(userId, kind);
    },
  };
}
