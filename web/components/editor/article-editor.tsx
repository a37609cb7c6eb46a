"use client";
import { motion } from "motion/react";
import { Eye, FileText, LoaderCircle, Send, Trash2 } from "lucide-react";
import { useRouter, useSearchParams } from "next/navigation";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { cn } from "@/lib/cn";
import { publishContentToConnectedAccounts, readRetryDraft, removeRetryDraft } from "@/lib/desktop-bridge";
import { handOverPublishAnswer } from "@/lib/publish-answer";
import {
  addTag,
  AUTOSAVE_DELAY_MS,
  AUTOSAVE_KEY,
  buildAutosave,
  chosenCoverId,
  cleanHtml,
  collapseWhiteSpace,
  coverDimensionRefusal,
  coverFileRefusal,
  coverMimeType,
  cutTitle,
  INITIAL_TAGS,
  parseAutosave,
  parseRetryDraft,
  plainText,
  removeCoverAt,
  replacesWork,
  resizeSlots,
  restoredCovers,
  sanitizeHtml,
  slotCount,
  TEXTS,
  TITLE_LIMIT,
  TOAST_DURATION_MS,
  type EditorCoverImage,
  type RestoredArticle,
} from "@/lib/editor-rules";
import { failureMessage } from "@/lib/errors";
import { pushRoute } from "@/lib/navigation";
import { useBaijiahaoCategories } from "@/lib/baijiahao-categories";
import { usePlatformMedia } from "@/lib/platform-media-store";
import {
  buildPublishPayload,
  categoryForFirstLevel,
  correctedCategory,
  defaultCategory,
  joinCategory,
  leftOutNotice,
  parseCategory,
  prunedSelection,
  publishedNotice,
  publishingAccounts,
  publishingNotice,
  publishRefusal,
  restoredSelection,
  selectedPlatforms,
  toggleSelection,
} from "@/lib/publish-rules";
import { randomUuid } from "@/lib/random";
import type { CoverLayout } from "@/lib/types";
import { CoverSection } from "./cover-section";
import { EditorToastView, type EditorToast } from "./editor-toast";
import { PreviewModal } from "./preview-modal";
import { AccountSection, CategorySection } from "./publish-panel";
import { ReplaceQuestionDialog, type ReplaceQuestion } from "./replace-question";
import { TagSection } from "./tag-section";

type Notice = { tone: "idle" | "success" | "error"; message: string };

const NOTICE_CLASSES: Record<Notice["tone"], string> = {
  idle: "border-slate-200 bg-slate-50 text-slate-600",
  success: "border-emerald-200 bg-emerald-50 text-emerald-800",
  error: "border-red-200 bg-red-50 text-red-700",
};

const emptySlots = (count: number): (EditorCoverImage | null)[] => Array.from({ length: count }, () => null);

function releaseCover(cover: EditorCoverImage | null | undefined) {
  if (cover?.previewUrl.startsWith("blob:")) URL.revokeObjectURL(cover.previewUrl);
}

function imageSize(file: File): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve({ width: image.naturalWidth, height: image.naturalHeight });
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error(TEXTS.coverDecode));
    };
    image.src = url;
  });
}

function fileBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = typeof reader.result === "string" ? reader.result : "";
      const comma = text.indexOf(",");
      if (comma < 0) reject(new Error(TEXTS.coverRead));
      else resolve(text.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(TEXTS.coverRead));
    reader.readAsDataURL(file);
  });
}

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function removeAutosaveRecord() {
  try {
    window.localStorage.removeItem(AUTOSAVE_KEY);
  } catch {
    // Storage that cannot be reached holds no record either.
  }
}

export function ArticleEditor() {
  const router = useRouter();
  const searchParams = useSearchParams();
  const query = searchParams.toString();
  const retryLogId = searchParams.get("retryLogId");
  const { desktopMode, accounts, accountsReady, accountsError, syncLogsReady, syncLogsError } = usePlatformMedia();
  const { categoryTree, isLoading: categoriesLoading, error: categoriesError } = useBaijiahaoCategories();

  const [title, setTitle] = useState("");
  const [htmlContent, setHtmlContent] = useState("");
  const [category, setCategory] = useState("");
  const [tags, setTags] = useState<string[]>([...INITIAL_TAGS]);
  const [tagInput, setTagInput] = useState("");
  const [coverLayout, setCoverLayout] = useState<CoverLayout>("single");
  const [covers, setCoversState] = useState<(EditorCoverImage | null)[]>(emptySlots(1));
  const [selectedAccountIds, setSelectedAccountIds] = useState<string[]>([]);
  const [publishing, setPublishing] = useState<"publish" | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [toast, setToast] = useState<EditorToast | null>(null);
  const [notice, setNotice] = useState<Notice>({ tone: "idle", message: TEXTS.initialNotice });
  // A failed job's article waiting for the user's word before it replaces unsaved work.
  const [question, setQuestion] = useState<(ReplaceQuestion & { logId: string; draft: RestoredArticle }) | null>(null);

  // Read and written within one update, before the view library renders again.
  const restoredId = useRef<string | null>(null);
  const restoreDone = useRef(false);
  const skipNextSave = useRef(false);
  // A restored selection that no loaded account list has judged yet, and the toast of that restore.
  const unjudgedSelection = useRef<string[] | null>(null);
  // The selection came with a restored article: no account it did not name is ticked for it.
  const selectionRestored = useRef(false);
  const restoreToast = useRef<EditorToast | null>(null);
  const pendingSave = useRef<ReturnType<typeof setTimeout> | null>(null);
  const publishingRef = useRef(false);
  const bodyRef = useRef<HTMLDivElement>(null);
  // The covers and layout of this moment, for cover reads that finish later.
  const coversRef = useRef(covers);
  const layoutRef = useRef(coverLayout);

  const cleanedHtml = useMemo(() => cleanHtml(htmlContent), [htmlContent]);
  const bodyText = useMemo(() => plainText(cleanedHtml), [cleanedHtml]);
  const bodyLength = bodyText.length;
  const accountsForPublishing = useMemo(() => publishingAccounts(accounts), [accounts]);
  const storeLoading = !accountsReady || !syncLogsReady;

  const setCovers = useCallback((next: (EditorCoverImage | null)[]) => {
    coversRef.current = next;
    setCoversState(next);
  }, []);

  const showToast = useCallback((message: string) => setToast({ id: Date.now(), message }), []);
  const reportError = useCallback(
    (message: string) => {
      setNotice({ tone: "error", message });
      showToast(message);
    },
    [showToast],
  );
  // A cover refusal's notice, and the notice it covered: once a cover is accepted the refusal is
  // out of date and the earlier notice comes back, unless something else was reported since.
  const noticeRef = useRef(notice);
  noticeRef.current = notice;
  const coverError = useRef<{ shown: Notice; before: Notice } | null>(null);
  const reportCoverError = (message: string) => {
    const last = coverError.current;
    const before = last && last.shown === noticeRef.current ? last.before : noticeRef.current;
    const shown: Notice = { tone: "error", message };
    coverError.current = { shown, before };
    setNotice(shown);
    showToast(message);
  };
  const clearCoverError = () => {
    const last = coverError.current;
    coverError.current = null;
    if (last) setNotice((current) => (current === last.shown ? last.before : current));
  };
  const removeAutosave = useCallback(() => {
    if (pendingSave.current) clearTimeout(pendingSave.current);
    pendingSave.current = null;
    removeAutosaveRecord();
  }, []);

  const setBody = useCallback((html: string) => {
    const safe = sanitizeHtml(html);
    const area = bodyRef.current;
    if (area) {
      area.innerHTML = safe;
      setHtmlContent(area.innerHTML);
    } else {
      setHtmlContent(safe);
    }
  }, []);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast((current) => (current === toast ? null : current)), TOAST_DURATION_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  // Notices from the stores.
  useEffect(() => {
    if (!desktopMode) setNotice({ tone: "idle", message: TEXTS.browserOnly });
    else if (accountsError) setNotice({ tone: "error", message: accountsError });
    else if (syncLogsError) setNotice({ tone: "error", message: syncLogsError });
  }, [desktopMode, accountsError, syncLogsError]);

  // Only connected publishing accounts stay selected, judged against a loaded list: the empty
  // list of a store that is still loading would drop a restored selection. Declared before the
  // restore, so that a selection restored in the same pass is applied after this one.
  useEffect(() => {
    if (!accountsReady) return;
    const restored = unjudgedSelection.current;
    unjudgedSelection.current = null;
    const leftOut = restored ? restoredSelection(restored, accounts).leftOut : 0;
    if (leftOut > 0) {
      // Said beside what the restore itself said, if that is still shown.
      const text = leftOutNotice(leftOut);
      setToast((current) => ({ id: Date.now(), message: current && current === restoreToast.current ? `${current.message} ${text}` : text }));
    }
    setSelectedAccountIds((current) => {
      const next = prunedSelection(current, accounts, { restored: selectionRestored.current });
      return next.length === current.length && next.every((id, i) => id === current[i]) ? current : next;
    });
  }, [accounts, accountsReady]);

  // Loads a saved article. A selection is kept only as far as the accounts allow; judged here
  // against a loaded list, else by the pruning once the list is there.
  const apply = (article: RestoredArticle, restored: EditorCoverImage[]) => {
    setTitle(cutTitle(article.title).title);
    setBody(article.htmlContent);
    setCategory(collapseWhiteSpace(article.category));
    setTags(article.tags.length > 0 ? [...article.tags] : [...INITIAL_TAGS]);
    const layout: CoverLayout = article.coverLayout === "triple" ? "triple" : "single";
    setCoverLayout(layout);
    layoutRef.current = layout;
    const { slots, dropped } = resizeSlots(restored, slotCount(layout));
    dropped.forEach(releaseCover);
    coversRef.current.forEach(releaseCover);
    setCovers(slots);
    const said: string[] = [];
    if (article.title.length > TITLE_LIMIT) said.push(TEXTS.restoredTitleCut);
    selectionRestored.current = true;
    if (accountsReady) {
      const { kept, leftOut } = restoredSelection(article.accountIds, accounts);
      unjudgedSelection.current = null;
      setSelectedAccountIds(kept);
      if (leftOut > 0) said.push(leftOutNotice(leftOut));
    } else {
      unjudgedSelection.current = [...article.accountIds];
      setSelectedAccountIds([...article.accountIds]);
    }
    restoreToast.current = said.length > 0 ? { id: Date.now(), message: said.join(" ") } : null;
    if (restoreToast.current) setToast(restoreToast.current);
  };

  // The hand-over is used up: its draft leaves storage and the address no longer names it.
  const endRetryHandOver = (logId: string) => {
    try {
      removeRetryDraft(logId);
    } catch {
      // Left in storage; the next hand-over of this job replaces it.
    }
    window.history.replaceState(window.history.state, "", "/web/editor");
  };

  const restoreRetryDraft = (logId: string, draft: RestoredArticle) => {
    apply(draft, restoredCovers(draft.coverImages));
    setNotice({ tone: "success", message: TEXTS.restoredFromRetry });
    endRetryHandOver(logId);
  };

  // Restore: a failed job's draft named by the address, else the autosave record.
  useEffect(() => {
    if (retryLogId && retryLogId !== restoredId.current) {
      restoredId.current = retryLogId;
      let draft: RestoredArticle | null = null;
      try {
        draft = parseRetryDraft(readRetryDraft(retryLogId));
      } catch {
        draft = null;
      }
      if (draft) {
        // A page that has just opened holds the unsaved work in its autosave record only.
        const editorEmpty = !title.trim() && bodyLength === 0;
        const saved = editorEmpty ? parseAutosave(readStorage(AUTOSAVE_KEY)) : null;
        const work = editorEmpty ? saved : { title, htmlContent: cleanedHtml };
        restoreDone.current = true;
        if (work && replacesWork(work, draft)) {
          // The work is shown behind the question, so that keeping it changes nothing.
          if (saved) {
            skipNextSave.current = true;
            apply(saved, []);
            setNotice({ tone: "success", message: TEXTS.restoredFromAutosave });
          }
          setQuestion({
            logId: retryLogId,
            draft,
            current: { title: work.title, length: plainText(cleanHtml(work.htmlContent)).length },
            incoming: cutTitle(draft.title).title,
          });
          return;
        }
        skipNextSave.current = true;
        restoreRetryDraft(retryLogId, draft);
        return;
      }
      // A draft that is not there restores nothing; the editor goes on as without one, so
      // that what is typed here is still saved.
    }
    if (restoreDone.current) return;
    const saved = parseAutosave(readStorage(AUTOSAVE_KEY));
    restoreDone.current = true;
    if (!saved || title.trim() || bodyLength > 0) return;
    skipNextSave.current = true;
    apply(saved, []);
    setNotice({ tone: "success", message: TEXTS.restoredFromAutosave });
    // The restore reads the state of its own pass only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, title, bodyLength]);

  const answerQuestion = (replace: boolean) => {
    if (!question) return;
    setQuestion(null);
    // From a click: no pass of the autosave sees the state from before, so none is skipped.
    if (replace) restoreRetryDraft(question.logId, question.draft);
    else endRetryHandOver(question.logId);
  };

  // Autosave, 250 ms after the last change.
  useEffect(() => {
    if (!restoreDone.current) return;
    if (skipNextSave.current) {
      skipNextSave.current = false;
      return;
    }
    if (!title.trim() && bodyLength === 0) {
      removeAutosave();
      return;
    }
    const record = buildAutosave({ title, cleanedHtml, category, tags, coverLayout, selectedAccountIds }, Date.now());
    const timer = setTimeout(() => {
      pendingSave.current = null;
      try {
        window.localStorage.setItem(AUTOSAVE_KEY, JSON.stringify({ ...record, savedAt: Date.now() }));
      } catch {
        // A full or disabled storage keeps the previous record.
      }
    }, AUTOSAVE_DELAY_MS);
    pendingSave.current = timer;
    return () => {
      clearTimeout(timer);
      if (pendingSave.current === timer) pendingSave.current = null;
    };
  }, [category, coverLayout, cleanedHtml, bodyLength, selectedAccountIds, tags, title, removeAutosave]);

  // Once the tree is there a valid category is always chosen.
  useEffect(() => {
    setCategory((current) => correctedCategory(current, categoryTree) ?? current);
  }, [category, categoryTree]);

  // Object URLs of the covers still held are released with the page.
  useEffect(() => () => coversRef.current.forEach(releaseCover), []);

  const onTitle = (value: string) => {
    const { title: next, cut } = cutTitle(value);
    setTitle(next);
    if (cut) showToast(TEXTS.titleTooLong);
  };

  const onLayout = (layout: CoverLayout) => {
    layoutRef.current = layout;
    setCoverLayout(layout);
    const { slots, dropped } = resizeSlots(coversRef.current, slotCount(layout));
    dropped.forEach(releaseCover);
    setCovers(slots);
  };

  const onChooseCover = async (slot: number, file: File) => {
    try {
      const refusal = coverFileRefusal(file.name, file.size);
      if (refusal) throw new Error(refusal);
      const { width, height } = await imageSize(file);
      const tooBigOrSmall = coverDimensionRefusal(width, height);
      if (tooBigOrSmall) throw new Error(tooBigOrSmall);
      const bytesBase64 = await fileBase64(file);
      // A layout switch made while the file was read wins over the read.
      if (slot >= slotCount(layoutRef.current)) return;
      const cover: EditorCoverImage = {
        id: chosenCoverId(file),
        name: file.name,
        mimeType: coverMimeType(file.name)!,
        bytesBase64,
        previewUrl: URL.createObjectURL(file),
        width,
        height,
        sizeBytes: file.size,
      };
      const next = [...coversRef.current];
      releaseCover(next[slot]);
      next[slot] = cover;
      setCovers(next);
      clearCoverError();
    } catch (failure) {
      reportCoverError(failureMessage(failure) || TEXTS.coverFallback);
    }
  };

  const onRemoveCover = (slot: number) => {
    releaseCover(coversRef.current[slot]);
    setCovers(removeCoverAt(coversRef.current, slot));
  };

  const onCategory = (value: string, kind: "first" | "second") => {
    if (kind === "first") setCategory(categoryForFirstLevel(categoryTree, value));
    else setCategory(joinCategory(parseCategory(category)[0] ?? "", value));
  };

  const onClear = () => {
    selectionRestored.current = false;
    coversRef.current.forEach(releaseCover);
    setTitle("");
    setBody("");
    setTagInput("");
    setTags([]);
    setCoverLayout("single");
    layoutRef.current = "single";
    setCovers(emptySlots(1));
    setCategory(categoryTree.length > 0 ? defaultCategory(categoryTree) : "");
    setPreviewOpen(false);
    removeAutosave();
    setNotice({ tone: "idle", message: TEXTS.cleared });
    showToast(TEXTS.clearedToast);
  };

  const onPublish = async () => {
    if (publishingRef.current) return;
    const refusal = publishRefusal({
      desktopMode,
      title,
      bodyText,
      selection: selectedAccountIds,
      accounts: accountsForPublishing,
      categoriesLoading,
      categoriesError,
      category,
      coverLayout,
      covers,
    });
    if (refusal) {
      reportError(refusal);
      return;
    }
    const platforms = selectedPlatforms(selectedAccountIds, accountsForPublishing);
    publishingRef.current = true;
    setPublishing("publish");
    const publishRequestId = randomUuid();
    setNotice({ tone: "idle", message: publishingNotice(platforms) });
    const payload = buildPublishPayload({
      publishRequestId,
      selection: selectedAccountIds,
      title,
      cleanedHtml,
      category,
      tags,
      coverLayout,
      covers,
    });
    try {
      const message = await publishContentToConnectedAccounts(payload);
      const answer = String(message ?? "");
      setNotice({ tone: "success", message: publishedNotice(answer, platforms) });
      removeAutosave();
      handOverPublishAnswer(answer);
      pushRoute(router, "/web/sync-log");
    } catch (failure) {
      setNotice({ tone: "error", message: failureMessage(failure) || "启动媒体同步任务失败。" });
    } finally {
      publishingRef.current = false;
      setPublishing(null);
    }
  };

  const titleFull = title.length >= TITLE_LIMIT;

  return (
    <div className="flex flex-col gap-6 p-6 xl:h-screen xl:flex-row xl:overflow-hidden">
      <EditorToastView toast={toast} onClose={() => setToast(null)} />
      <motion.section
        initial={{ opacity: 0, y: 18 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.45 }}
        className="@container flex min-w-0 flex-1 flex-col rounded-[2rem] border border-slate-200 bg-white p-8 shadow-sm xl:overflow-y-auto"
      >
        <div className="flex items-center justify-between gap-4">
          <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-50 px-3 py-1 text-xs font-medium text-[var(--primary)]">
            <FileText size={14} aria-hidden />
            内容编辑器
          </span>
          <span data-testid="title-counter" className={cn("text-xs font-medium tabular-nums", titleFull ? "text-rose-500" : "text-slate-400")}>
            {title.length}/{TITLE_LIMIT}
          </span>
        </div>
        <motion.input
          initial={{ opacity: 0, y: 16 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ duration: 0.45, delay: 0.05 }}
          value={title}
          onChange={(event) => onTitle(event.target.value)}
          placeholder="文章标题..."
          aria-label="文章标题"
          // A whole title of the longest allowed length fits on its line: as large as the card
          // leaves room for, no larger than a heading.
          className="mt-5 w-full border-none bg-transparent text-[length:clamp(1.25rem,calc(100cqi/31),1.875rem)] leading-tight font-bold text-slate-900 outline-none placeholder:text-slate-300"
        />
        <motion.div
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          transition={{ duration: 0.45, delay: 0.12 }}
          className="relative mt-6 flex flex-1 flex-col"
        >
          {bodyLength === 0 && (
            <span className="pointer-events-none absolute left-0 top-0 text-base text-slate-300" aria-hidden>
              从这里开始写正文内容…
            </span>
          )}
          <div
            ref={bodyRef}
            contentEditable
            suppressContentEditableWarning
            role="textbox"
            aria-multiline="true"
            aria-label="正文"
            onInput={(event) => setHtmlContent(event.currentTarget.innerHTML)}
            className="min-h-[24rem] flex-1 pb-10 text-base leading-8 text-slate-700 outline-none [&_blockquote]:border-l-4 [&_blockquote]:border-emerald-200 [&_blockquote]:pl-4 [&_h1]:text-2xl [&_h1]:font-bold [&_h2]:text-xl [&_h2]:font-bold [&_h3]:text-lg [&_h3]:font-semibold [&_ol]:list-decimal [&_ol]:pl-6 [&_ul]:list-disc [&_ul]:pl-6"
          />
          <span data-testid="body-count" className="pointer-events-none absolute bottom-0 right-0 rounded-full bg-slate-100 px-3 py-1 text-xs text-slate-500">
            {bodyLength} 字
          </span>
        </motion.div>
      </motion.section>

      <aside className="flex w-full shrink-0 flex-col gap-4 xl:w-96 xl:overflow-y-auto xl:pb-2">
        <AccountSection
          desktopMode={desktopMode}
          loading={storeLoading}
          accounts={accountsForPublishing}
          selection={selectedAccountIds}
          onToggle={(id) => setSelectedAccountIds((current) => toggleSelection(current, id))}
        />
        <CoverSection layout={coverLayout} covers={covers} onLayout={onLayout} onChoose={onChooseCover} onRemove={onRemoveCover} />
        <CategorySection tree={categoryTree} loading={categoriesLoading} error={categoriesError} category={category} onChange={onCategory} />
        <TagSection
          tags={tags}
          input={tagInput}
          onInput={setTagInput}
          onAdd={(text) => {
            setTags((current) => addTag(current, text));
            setTagInput("");
          }}
          onRemove={(tag) => setTags((current) => current.filter((item) => item !== tag))}
        />
        <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm">
          {/* Room for three lines (four in the narrow side column) whatever the message: the
              buttons under it stay where the pointer aims. A longer message scrolls inside. */}
          <p
            role="status"
            data-tone={notice.tone}
            className={cn("h-[6.125rem] overflow-y-auto rounded-2xl border px-4 py-3 text-sm leading-6 wrap-anywhere xl:h-[7.625rem]", NOTICE_CLASSES[notice.tone])}
          >
            {notice.message}
          </p>
          <div className="mt-4 grid grid-cols-3 gap-2">
            <button
              type="button"
              onClick={() => setPreviewOpen(true)}
              className="inline-flex items-center justify-center gap-1.5 rounded-2xl border border-slate-200 bg-white px-3 py-2.5 text-sm font-medium text-slate-700 hover:bg-slate-50"
            >
              <Eye size={16} aria-hidden />
              预览
            </button>
            <button
              type="button"
              onClick={onClear}
              disabled={publishing !== null}
              className="inline-flex items-center justify-center gap-1.5 rounded-2xl border border-slate-200 bg-white px-3 py-2.5 text-sm font-medium text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-50"
            >
              <Trash2 size={16} aria-hidden />
              一键清空
            </button>
            <button
              type="button"
              onClick={onPublish}
              disabled={publishing !== null || (desktopMode && storeLoading)}
              className="inline-flex items-center justify-center gap-1.5 rounded-2xl bg-gradient-to-r from-[#296654] to-[#1b5948] px-3 py-2.5 text-sm font-semibold text-[#c5ffe9] shadow-sm hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-60"
            >
              {publishing ? <LoaderCircle size={16} className="animate-spin" aria-hidden /> : <Send size={16} aria-hidden />}
              {publishing ? "发布中…" : "一键发布"}
            </button>
          </div>
        </section>
      </aside>

      <ReplaceQuestionDialog question={question} onKeep={() => answerQuestion(false)} onReplace={() => answerQuestion(true)} />
      <PreviewModal
        open={previewOpen}
        onClose={() => setPreviewOpen(false)}
        title={title}
        category={category}
        tags={tags}
        layout={coverLayout}
        covers={covers}
        cleanedHtml={cleanedHtml}
      />
    </div>
  );
}
