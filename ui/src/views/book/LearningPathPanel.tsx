// The learning path of a book's project map as a guided course: numbered
// steps beside the current step's card (goals, code, explanations, concepts,
// a self-quiz, the next step), with completed steps and the open step
// remembered per book.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { trackEvent } from '../../api/telemetry';
import type { ProjectMap, ProjectMapLearningStep } from '../../api/types';
import { stepKindLabel } from '../projectMap/hostMapText';
import { useShownProjectMap } from '../projectMap/useShownProjectMap';
import { learningPercent, loadLearningProgress, saveLearningProgress, setStepCompleted } from './learningProgress';

export interface CodeTarget {
  filePath: string;
  startLine?: number;
  endLine?: number;
}

export interface LearningPathPanelProps {
  bookId?: string;
  projectName: string;
  projectMap: ProjectMap | null;
  loading?: boolean;
  onNavigateToCode?: (target: CodeTarget) => void;
  onNavigateToChapter?: (chapterId: string) => void;
  onOpenProjectMap?: () => void;
}

const present = (value: string | number | undefined | null): boolean => Boolean(value);
const some = (list: readonly unknown[] | undefined): boolean => Array.isArray(list) && list.length > 0;

function lineAnchor(step: ProjectMapLearningStep): string {
  if (!step.startLine) return '';
  return step.endLine ? `L${step.startLine}-L${step.endLine}` : `L${step.startLine}`;
}

export function LearningPathPanel({
  bookId,
  projectName,
  projectMap,
  loading = false,
  onNavigateToCode,
  onNavigateToChapter,
  onOpenProjectMap,
}: LearningPathPanelProps) {
  const { t } = useTranslation();
  const shownMap = useShownProjectMap(projectMap);
  const steps = shownMap?.learningPath ?? [];
  const [position, setPosition] = useState(0);
  const [completed, setCompleted] = useState<string[]>([]);
  const [revealed, setRevealed] = useState<Set<string>>(new Set());

  useEffect(() => {
    if (!bookId) return;
    const progress = loadLearningProgress(bookId);
    setCompleted(progress.completedStepIds);
    const index = progress.currentStepIndex;
    if (index >= 0 && index < Math.max(steps.length, 1)) setPosition(index);
  }, [bookId, steps.length]);

  if (loading) {
    return (
      <div className="panel learning-empty">
        <div aria-hidden="true">⏳</div>
        <h3>{t('learningPath.loadingTitle')}</h3>
        <p>{t('learningPath.loadingDesc')}</p>
      </div>
    );
  }
  if (steps.length === 0) {
    return (
      <div className="panel learning-empty">
        <div aria-hidden="true">🗺️</div>
        <h3>{t('learningPath.emptyTitle')}</h3>
        <p>{t('learningPath.emptyDesc')}</p>
        {onOpenProjectMap && (
          <button type="button" className="btn btn-primary" onClick={onOpenProjectMap}>
            {t('learningPath.openMapBtn')}
          </button>
        )}
      </div>
    );
  }

  const select = (index: number) => {
    setPosition(index);
    if (bookId) saveLearningProgress(bookId, { ...loadLearningProgress(bookId), currentStepIndex: index });
    trackEvent('learning_step_select', { bookId, index, stepTitle: steps[index]?.title });
  };
  const toggle = (step: ProjectMapLearningStep) => {
    if (!bookId) return;
    const isCompleted = !completed.includes(step.id);
    setCompleted(setStepCompleted(bookId, step.id, isCompleted).completedStepIds);
    trackEvent('learning_step_toggle', { bookId, stepId: step.id, isCompleted });
  };
  const moveOn = (index: number) => {
    const step = steps[index];
    if (!completed.includes(step.id)) toggle(step);
    if (index + 1 < steps.length) select(index + 1);
  };

  const done = completed.length;
  const percent = learningPercent(done, steps.length);
  const step = position < steps.length ? steps[position] : null;

  return (
    <div className="learning-path" data-testid="learning-path">
      <header className="panel learning-header">
        <span className="badge">{t('learningPath.badge')}</span>
        <h3>{t('learningPath.pathTitle', { projectName })}</h3>
        <div className="learning-progress-line">
          {t('learningPath.progress', { completed: done, total: steps.length })} <strong>{percent}%</strong>
        </div>
        <div className="generation-progress-bar">
          <div className="generation-progress-fill learning-fill" style={{ width: `${percent}%` }} />
        </div>
      </header>
      <div className="learning-body">
        <nav className="learning-steps">
          <h4>{t('learningPath.stepsTitle', { count: steps.length })}</h4>
          {steps.map((s, index) => {
            const isDone = completed.includes(s.id);
            const classes = ['learning-step', index === position && 'active', isDone && 'done'].filter(Boolean).join(' ');
            return (
              <button key={`${s.id}-${index}`} type="button" className={classes} onClick={() => select(index)}>
                <span aria-hidden="true">{isDone ? '✅' : index === position ? '▶' : '⬜'}</span>
                <span className="learning-step-title">{t('learningPath.stepOrder', { order: index + 1, title: s.title })}</span>
                <span className="learning-step-time">
                  {s.estimatedMinutes ? t('learningPath.minutesEst', { count: s.estimatedMinutes }) : '5m'}
                </span>
              </button>
            );
          })}
        </nav>
        {step && (
          <article className="panel learning-card">
            <div className="learning-tags">
              <span className="badge">{t('learningPath.stepTag', { order: position + 1 })}</span>
              <span className="badge">{stepKindLabel(step.kind, t) || t('learningPath.coreImpl')}</span>
              {present(step.estimatedMinutes) && (
                <span className="badge">{t('learningPath.minutesEst', { count: step.estimatedMinutes })}</span>
              )}
            </div>
            <h3>{step.title}</h3>

            <section>
              <h4>🎯 {t('learningPath.learningGoal')}</h4>
              {some(step.goals) ? (
                <ul>
                  {step.goals?.map((goal, i) => (
                    <li key={i}>{goal}</li>
                  ))}
                </ul>
              ) : (
                <>
                  {present(step.afterReading) && (
                    <p>
                      • <strong>{t('learningPath.afterReading')}</strong>
                      {step.afterReading}
                    </p>
                  )}
                  {present(step.whyFirst) && (
                    <p>
                      • <strong>{t('learningPath.whyFirst')}</strong>
                      {step.whyFirst}
                    </p>
                  )}
                </>
              )}
            </section>

            {(present(step.codeSnippet) || present(step.filePath)) && (
              <section>
                <h4>📖 {t('learningPath.coreSnippet')}</h4>
                {step.filePath && onNavigateToCode && (
                  <button
                    type="button"
                    className="btn btn-secondary btn-sm"
                    title={t('learningPath.viewInCodeTooltip')}
                    onClick={() =>
                      onNavigateToCode({ filePath: step.filePath as string, startLine: step.startLine, endLine: step.endLine })
                    }
                  >
                    {t('learningPath.viewInCode')}
                  </button>
                )}
                {step.filePath && (
                  <p className="learning-source">
                    {t('learningPath.sourceFile')}
                    <code>{step.filePath}</code> {lineAnchor(step) && <span className="learning-anchor">{lineAnchor(step)}</span>}
                  </p>
                )}
                {step.codeSnippet ? <pre className="learning-code">{step.codeSnippet}</pre> : <p>{t('learningPath.jumpCodeHint')}</p>}
              </section>
            )}

            <section>
              <h4>👨‍🏫 {t('learningPath.breakdownSection')}</h4>
              {some(step.explanations)
                ? step.explanations?.map((text, i) => (
                    <div key={i} className="learning-block">
                      <strong>{t('learningPath.stepTag', { order: i + 1 })}</strong> {text}
                    </div>
                  ))
                : (
                    [
                      ['learningPath.designMotive', step.whyFirst],
                      ['learningPath.keyConclusion', step.afterReading],
                      ['learningPath.techPoint', step.reason],
                    ] as const
                  )
                    .filter(([, text]) => present(text))
                    .map(([key, text]) => (
                      <div key={key} className="learning-block">
                        <strong>{t(key)}</strong> {text}
                      </div>
                    ))}
            </section>

            {some(step.keyConcepts) && (
              <section>
                <h4>🧠 {t('learningPath.keyConcepts')}</h4>
                <div className="learning-concepts">
                  {step.keyConcepts?.map((concept) => (
                    <span key={concept} className="badge">
                      {concept}
                    </span>
                  ))}
                </div>
              </section>
            )}

            {some(step.quiz) && (
              <section>
                <h4>✅ {t('learningPath.selfQuiz')}</h4>
                {step.quiz?.map((entry, i) => {
                  const key = `${step.id}-q-${i}`;
                  const open = revealed.has(key);
                  return (
                    <div key={key} className="learning-quiz">
                      <p>
                        <strong>Q{i + 1}</strong> {entry.question}
                      </p>
                      <button
                        type="button"
                        className="btn btn-secondary btn-sm"
                        onClick={() =>
                          setRevealed((old) => {
                            const next = new Set(old);
                            if (next.has(key)) next.delete(key);
                            else next.add(key);
                            return next;
                          })
                        }
                      >
                        {open ? t('learningPath.hideAnswer') : t('learningPath.showAnswer')}
                      </button>
                      {open && (
                        <p>
                          <strong>{t('learningPath.referenceAnalysis')}</strong>
                          {entry.answer}
                        </p>
                      )}
                    </div>
                  );
                })}
              </section>
            )}

            {present(step.nextPreview) && (
              <p className="learning-next">
                {t('learningPath.nextPreview')}
                {step.nextPreview}
              </p>
            )}

            <footer className="learning-footer">
              <button
                type="button"
                className={completed.includes(step.id) ? 'btn btn-secondary learning-done' : 'btn btn-secondary'}
                onClick={() => toggle(step)}
              >
                {completed.includes(step.id) ? t('learningPath.alreadyCompleted') : t('learningPath.markCompleted')}
              </button>
              <div>
                {step.chapterId && onNavigateToChapter && (
                  <button type="button" className="btn btn-secondary" onClick={() => onNavigateToChapter(step.chapterId as string)}>
                    {t('learningPath.viewInBook')}
                  </button>
                )}
                <button type="button" className="btn btn-primary" onClick={() => moveOn(position)}>
                  {position < steps.length - 1 ? t('learningPath.nextStepBtn') : t('learningPath.allCompleted')}
                </button>
              </div>
            </footer>
          </article>
        )}
      </div>
    </div>
  );
}
