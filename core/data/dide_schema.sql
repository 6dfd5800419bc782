-- The local message database res/dide.db: one row per stored chat message.
--
-- Values are stored as the page gives them. The columns the client compares as numbers (owner,
-- message ids, temporary flag, kind) have integer affinity, so their texts compare and sort as
-- numbers; every other column keeps its text exactly.
CREATE TABLE jvmsg (
  msgownerid       INTEGER,
  fromsysuserid    TEXT,
  objid            TEXT,
  objtypeid        TEXT,
  realid           TEXT,
  sysmsgid         INTEGER,
  msg              TEXT,
  istemp           INTEGER,
  isrightside      TEXT,
  fromusername     TEXT,
  fromusernickname TEXT,
  fromuseravatar   TEXT,
  msgkind          INTEGER,
  mid              TEXT,
  duration         TEXT,
  sender           TEXT,
  sendtime         TEXT,
  msgids           TEXT,
  msgs             TEXT,
  msgheader        TEXT,
  msgbody          TEXT,
  msgextra         TEXT,
  msgextra2        TEXT,
  msgextra3        TEXT,
  msgextra4        TEXT,
  msgextra5        TEXT,
  srcsysmsgid      INTEGER,
  msgstat          TEXT,
  msgtag           TEXT,
  path             TEXT,
  msgtype          TEXT
);

-- A stored message is found (and replaced or marked recalled) by owner, id and temporary flag.
CREATE INDEX jvmsg_owner_msg ON jvmsg (msgownerid, sysmsgid, istemp);
-- One conversation is read page by page, newest message id first.
CREATE INDEX jvmsg_owner_conversation ON jvmsg (msgownerid, realid, sysmsgid);
